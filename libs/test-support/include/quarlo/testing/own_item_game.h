// own_item_game.h: a networked game for reconciliation's tests: each joined player owns an item it
// predicts, holds right for 120 frames once it has it (one unit a tick), then lets go. The authority
// moves the item by the player's input, unless STUN is set (it moves nobody) or up to CLAMP when that
// is set (a wall the client does not know of). With REPORT set, a joined player logs "client ends at
// x = N" 240 frames after letting go and leaves, and a host logs "host has the player at x = N" when it
// sees the player go, and quits.
#pragma once

#include <ostream>
#include <string_view>

namespace quarlo::testing {

// A way the authority disagrees with the client's prediction: the setting put ahead of the game, and
// where the authority keeps the client's item.
struct Disagreement {
  const char* name;
  const char* setting;
  double server_x;
};
inline void PrintTo(const Disagreement& d, std::ostream* os) { *os << d.name; }
constexpr Disagreement kDisagreements[] = {{"stun", "STUN = true\n", 0}, {"clamp", "CLAMP = 50\n", 50}};

constexpr std::string_view kOwnItemGame = R"(local quarlo = require("quarlo")
net = quarlo.net
players = {}
net.replicate("players", players, {key = "id", owner = "owner", reliable = false, predict = true})
local PRESSED = 120
frames = 0
local quit_at
local function own()
  for _, p in ipairs(players) do
    if p.owner == net.me() then return p end
  end
end
local Game = {}
function Game.load() net.start() end
function Game.peer_joined(p)
  if p.id ~= net.me() then players[#players + 1] = {id = p.id, owner = p.id, x = 0} end
end
function Game.peer_left(p)
  for _, q in ipairs(players) do
    if REPORT and q.owner == p.id then quarlo.log.info(string.format("host has the player at x = %.2f", q.x)) end
  end
  quit_at = quarlo.time.now() + 0.3
end
function Game.fixed_update(dt)
  if net.role() == "client" then return end
  for _, p in ipairs(players) do
    local input = net.input_of(p.owner)
    if input and input.dx and not STUN then p.x = math.min(p.x + input.dx, CLAMP or math.huge) end
  end
end
function Game.predict(dt, input)
  local p = own()
  if p and input and input.dx then p.x = p.x + input.dx end
end
function Game.update(dt)
  if net.role() == "client" and not quit_at then
    if own() then frames = frames + 1 end
    net.input({dx = (frames >= 1 and frames <= PRESSED) and 1 or 0})
    if REPORT and frames == PRESSED + 240 then
      quarlo.log.info(string.format("client ends at x = %.2f", own().x))
      net.leave()
      quit_at = quarlo.time.now() + 0.3
    end
  end
  if quit_at and quarlo.time.now() > quit_at then quarlo.app.quit() end
end
return Game
)";

}  // namespace quarlo::testing
