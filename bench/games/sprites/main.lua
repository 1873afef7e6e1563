-- The sprites benchmark: [game] count sprites of [game] size px a frame through one reused
-- quarlo.draw.sprites batch, tinted by packed integers so a frame allocates nothing. After 300 timed
-- frames it prints "sprites {count} x {size} px: {ms} ms/frame" (the median frame) and quits.
local quarlo = require("quarlo")

local config = quarlo.app.config()
local count = math.tointeger(config.count) or 1000
local size = config.size or 32
local frames = 300

local tex
local batch = {}
local times = {}
local last

local Game = {}

function Game.load()
  local pixels = string.rep("\255\255\255\255", 4)
  tex = quarlo.assets.texture_from_pixels(2, 2, pixels)
  local w, h = quarlo.window.width(), quarlo.window.height()
  for i = 1, count do
    local v = (i * 2654435761) % 4294967296
    batch[i] = {
      x = (v % 997) / 997 * (w - size), y = ((v // 997) % 991) / 991 * (h - size), w = size, h = size,
      tint = (v | 0xff) & 0xffffffff, rotation = 0,
    }
  end
end

function Game.draw()
  local now = quarlo.time.clock()
  if last then times[#times + 1] = now - last end
  last = now
  local t = quarlo.time.now()
  for i = 1, count do
    local s = batch[i]
    s.rotation = t + i * 0.001
  end
  quarlo.draw.sprites(tex, batch)
  if #times == frames then
    table.sort(times)
    print(string.format("sprites %d x %d px: %.2f ms/frame", count, size, times[frames // 2] * 1000))
    quarlo.app.quit()
  end
end

return Game
