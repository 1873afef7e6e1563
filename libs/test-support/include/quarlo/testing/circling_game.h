// circling_game.h: a networked game for the snapshot budget's tests: its server moves 501 schema'd
// items around circles of radius 120 px at 120 px/s (1 radian a second), each around its own centre,
// far more than one snapshot of the default budget carries; each item also carries the tick it was
// placed at, which a client interpolates with its place. drawn_error(to, span) measures how far each
// item the game shows is from the arc the server moved it along in ticks to - span .. to, and how many
// ticks before `to` it was at the nearest point of it. With WATCH set, a joined player measures every
// frame once 20 snapshots came, against the newest tick among the items it shows (a measure of what it
// received, whatever either player's clock did meanwhile), and after 200 such frames logs "drawn N
// checks, worst E px, oldest A ticks" and leaves; a host quits when its player has gone.
#pragma once

#include <string_view>

namespace quarlo::testing {

constexpr std::string_view kCirclingGame = R"(local quarlo = require("quarlo")
net = quarlo.net
units = {}
net.schema("Unit", {id = net.int(0, 1000), x = net.num(-2000, 2000, 0.01), y = net.num(-2000, 2000, 0.01),
                    t = net.int(0, 100000000)})
net.replicate("units", units, {key = "id", reliable = false, lerp = true, schema = "Unit"})
local COUNT, RADIUS = 501, 120
local quit_at
local function centre(i) return (i % 25) * 40 - 500, (i // 25) * 40 - 400 end
local function place(i, tick)
  local a, cx, cy = tick / 60 + i * 0.37, centre(i)
  return cx + RADIUS * math.cos(a), cy + RADIUS * math.sin(a)
end
function drawn_error(to, span)
  local worst, oldest, count = 0, 0, 0
  for _, u in ipairs(units) do
    local cx, cy = centre(u.id)
    local back = ((to / 60 + u.id * 0.37 - math.atan(u.y - cy, u.x - cx)) % (2 * math.pi)) * 60
    local off, age
    if back <= span then
      off, age = math.abs(math.sqrt((u.x - cx) ^ 2 + (u.y - cy) ^ 2) - RADIUS), back
    else
      local x1, y1 = place(u.id, to)
      local x0, y0 = place(u.id, to - span)
      local near, far = (u.x - x1) ^ 2 + (u.y - y1) ^ 2, (u.x - x0) ^ 2 + (u.y - y0) ^ 2
      off, age = math.sqrt(math.min(near, far)), near <= far and 0 or span
    end
    worst, oldest, count = math.max(worst, off), math.max(oldest, age), count + 1
  end
  return count, worst, oldest
end
local Game = {}
function Game.load() net.start() end
function Game.peer_left(p) quit_at = quarlo.time.now() + 0.3 end
function Game.fixed_update(dt)
  local role = net.role()
  if role ~= "server" and role ~= "host" then return end
  for i = 1, COUNT do
    local u = units[i] or {id = i}
    u.x, u.y = place(i, net.tick())
    u.t = net.tick()
    units[i] = u
  end
end
local worst, oldest, checks = 0, 0, 0
function Game.update(dt)
  if WATCH and net.role() == "client" and not quit_at and #units == COUNT and net.stats().snapshots > 20 then
    local newest = 0
    for _, u in ipairs(units) do newest = math.max(newest, u.t or 0) end
    local _, off, age = drawn_error(newest, 90)
    worst, oldest, checks = math.max(worst, off), math.max(oldest, age), checks + 1
    if checks >= 200 then
      quarlo.log.info(string.format("drawn %d checks, worst %.2f px, oldest %.0f ticks", checks, worst, oldest))
      net.leave()
      quit_at = quarlo.time.now() + 0.3
    end
  end
  if quit_at and quarlo.time.now() > quit_at then quarlo.app.quit() end
end
return Game
)";

}  // namespace quarlo::testing
