-- Sizes, counts, indices, frame numbers and times that are whole read as Lua integers, so they print
-- "960", not "960.0".
local quarlo = require("quarlo")
local t = quarlo.test

-- Every case that is not an integer, named with what it gave.
local function expect_integers(cases)
  local wrong = {}
  for _, c in ipairs(cases) do
    local v = c[2]()
    if math.type(v) ~= "integer" then wrong[#wrong + 1] = c[1] .. " = " .. tostring(v) end
  end
  t.expect_eq(table.concat(wrong, ", "), "")
end

t.test("whole values are integers", function()
  local g = t.load("main.lua")
  local size_before_a_frame = quarlo.window.width() .. "x" .. quarlo.window.height()
  t.step(g, 2 / 60)
  local saved = quarlo.save.list()[1]
  local map = quarlo.map.build({ sectors = { { points = { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 } }, floor = 0, ceiling = 3 } } })
  expect_integers({
    { "window.width", quarlo.window.width },
    { "window.height", quarlo.window.height },
    { "window.max_fps", quarlo.window.max_fps },
    { "time.frame", quarlo.time.frame },
    { "image width", function() return quarlo.image.new(4, 3):width() end },
    { "image height", function() return quarlo.image.new(4, 3):height() end },
    { "color.pack", function() return quarlo.color.pack(quarlo.color.rgb(1, 0, 0)) end },
    { "mesh triangles", function() return quarlo.mesh.box():triangles() end },
    { "map sectors", function() return map:sectors() end },
    { "map sector_at", function() return map:sector_at(1, 1) end },
    { "clip channels", function() return quarlo.synth.new(0.1):channels() end },
    { "save version", function() return saved.version end },
    { "save bytes", function() return saved.bytes end },
    { "save modified", function() return quarlo.save.modified("best") end },
    { "listed save modified", function() return saved.modified end },
    { "drawn sprite cell", function() return t.drawn().sprites[1].cell end },
    { "UI element id", function() return t.find("Play").id end },
    { "net.me", quarlo.net.me },
    { "test seed", t.seed },
  })
  t.expect_eq(size_before_a_frame, "960x540")
  t.expect_eq(quarlo.window.width() .. "x" .. quarlo.window.height(), "960x540")
end)

t.test("a resized window's size is an integer", function()
  local g = t.load("main.lua")
  t.resize(1000, 600)
  t.step(g, 2 / 60)
  t.expect_eq(quarlo.window.width() .. "x" .. quarlo.window.height(), "1000x600")
  t.expect(math.type(quarlo.window.width()) == "integer")
end)
