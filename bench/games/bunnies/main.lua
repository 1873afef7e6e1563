-- The bouncing sprites benchmark: [game] count sprites of [game] size px from one texture, each moved
-- every update and bounced off the window's edges, all drawn through one quarlo.draw.sprites batch.
-- Frames 30..300 are timed; it prints "bunnies {count} x {size} px: {ms} ms/frame" and quits.
local quarlo = require("quarlo")

local config = quarlo.app.config()
local count = math.tointeger(config.count) or 1000
local size = config.size or 32
local first, last = 30, 300
local right, bottom = 1280 - size, 720 - size

local tex
local batch, dx, dy = {}, {}, {}
local frame, started = 0, 0

local Game = {}

function Game.load()
  local row = {}
  for y = 0, size - 1 do
    for x = 0, size - 1 do
      row[#row + 1] = string.char(255, x * 255 // size, y * 255 // size, 200)
    end
  end
  tex = quarlo.assets.texture_from_pixels(size, size, table.concat(row))
  for i = 1, count do
    local v = (i * 2654435761) % 4294967296
    batch[i] = { x = v % right, y = (v // 1280) % bottom, w = size, h = size }
    dx[i] = (v % 7) / 3 - 1
    dy[i] = ((v // 7) % 7) / 3 - 1
  end
end

function Game.update()
  for i = 1, count do
    local s = batch[i]
    local x, y = s.x + dx[i], s.y + dy[i]
    if x < 0 or x > right then dx[i] = -dx[i] end
    if y < 0 or y > bottom then dy[i] = -dy[i] end
    s.x, s.y = x, y
  end
end

function Game.draw()
  quarlo.draw.clear({ r = 0.1, g = 0.1, b = 0.12, a = 1 })
  quarlo.draw.sprites(tex, batch)
  frame = frame + 1
  if frame == first then started = quarlo.time.clock() end
  if frame == last then
    local ms = (quarlo.time.clock() - started) * 1000 / (last - first)
    print(string.format("bunnies %d x %d px: %.2f ms/frame", count, size, ms))
    quarlo.app.quit()
  end
end

return Game
