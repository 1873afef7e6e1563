-- quarlo/test.lua: the public quarlo.test table over the engine's primitives. The primitives return
-- plain results; everything a test author reads comes from here: the argument checks and their words,
-- seconds turned into frames, the stepping protocol and the expectations. Every check raises at the
-- line of the test that called the public function.
local prim = ...

local type, tostring, error = type, tostring, error
local format, floor, mathtype = string.format, math.floor, math.type
local yield = coroutine.yield

local FPS = 60               -- frames per second of a test step
local MAX_FRAMES = 1 << 24   -- the longest step or press, in frames

-- The game the last successful load returned; a click steps it.
local current_game = nil

local t = {}

-- A string as %q shows it, anything else as tostring does.
local function show(v)
   if type(v) == "string" then
      return format("%q", v)
   end
   return tostring(v)
end

-- Raised at the line that called the public function: `depth` counts the calls between that public
-- function and this one (1 when it calls arg_error itself).
local function arg_error(fname, pos, pname, detail, depth)
   error(format("quarlo.test.%s: argument %d (%s) %s", fname, pos, pname, detail), (depth or 1) + 2)
end

-- The type check of one argument, called from the public function.
local function need(v, want, fname, pos, pname)
   if type(v) ~= want then
      arg_error(fname, pos, pname, "expected " .. want .. ", got " .. type(v), 2)
   end
end

-- Whole frames for seconds, halves going up; or nil and the detail.
local function frames_of(seconds)
   if type(seconds) ~= "number" then
      return nil, "expected number, got " .. type(seconds)
   end
   if not (seconds >= 0 and seconds * FPS <= MAX_FRAMES) then
      return nil, "expected seconds in 0.." .. (MAX_FRAMES // FPS) .. ", got " .. show(seconds)
   end
   return floor(seconds * FPS + 0.5)
end

local function prefix(msg)
   if msg ~= nil then
      return tostring(msg) .. ": "
   end
   return ""
end

-- Registering and running

function t.test(name, fn)
   need(name, "string", "test", 1, "name")
   need(fn, "function", "test", 2, "fn")
   prim.register(name, fn)
end

function t.load(entry)
   need(entry, "string", "load", 1, "entry")
   local game, message = prim.load(entry)
   if game == nil then
      error(message, 0)
   end
   current_game = game
   return game
end

function t.step(game, seconds)
   if type(game) ~= "table" then
      arg_error("step", 1, "game", "expected Game, got " .. type(game))
   end
   local frames, d = frames_of(seconds)
   if not frames then arg_error("step", 2, "seconds", d) end
   if not prim.in_test() then
      error("quarlo.test.step: called outside a test function", 2)
   end
   if frames > 0 then
      yield(game, frames)
   end
end

-- Input, queued for the next frame

function t.press(name, seconds)
   need(name, "string", "press", 1, "name")
   local frames, d
   if seconds ~= nil then
      frames, d = frames_of(seconds)
      if not frames then arg_error("press", 2, "seconds", d) end
   end
   local ok, message = prim.press(name, frames)
   if not ok then arg_error("press", 1, "name", message) end
end

function t.release(name)
   need(name, "string", "release", 1, "name")
   local ok, message = prim.release(name)
   if not ok then arg_error("release", 1, "name", message) end
end

function t.pointer(x, y)
   need(x, "number", "pointer", 1, "x")
   need(y, "number", "pointer", 2, "y")
   prim.pointer(x, y)
end

function t.mouse_delta(dx, dy)
   need(dx, "number", "mouse_delta", 1, "dx")
   need(dy, "number", "mouse_delta", 2, "dy")
   prim.mouse_delta(dx, dy)
end

function t.wheel(notches)
   if type(notches) ~= "number" or notches ~= notches then
      arg_error("wheel", 1, "notches", "expected number, got " .. show(notches))
   end
   prim.wheel(notches)
end

function t.resize(w, h)
   if type(w) ~= "number" or not (w >= 1) then
      arg_error("resize", 1, "w", "expected a width >= 1, got " .. tostring(w))
   end
   if type(h) ~= "number" or not (h >= 1) then
      arg_error("resize", 2, "h", "expected a height >= 1, got " .. tostring(h))
   end
   prim.resize(w, h)
end

function t.touch(id, x, y, down)
   if mathtype(id) ~= "integer" then
      arg_error("touch", 1, "id", "expected integer, got " .. (mathtype(id) or type(id)))
   end
   if id < 1 then
      arg_error("touch", 1, "id", "expected a finger id >= 1 (0 is the mouse), got " .. id)
   end
   need(x, "number", "touch", 2, "x")
   need(y, "number", "touch", 3, "y")
   need(down, "boolean", "touch", 4, "down")
   prim.touch(id, x, y, down)
end

function t.stick(which, x, y)
   if which ~= "left" and which ~= "right" then
      arg_error("stick", 1, "which", 'expected "left" or "right", got ' .. show(which))
   end
   need(x, "number", "stick", 2, "x")
   need(y, "number", "stick", 3, "y")
   prim.stick(which, x, y)
end

function t.type(text)
   need(text, "string", "type", 1, "text")
   prim.type(text)
end

-- Settings

function t.set_unix(seconds)
   need(seconds, "number", "set_unix", 1, "seconds")
   prim.set_unix(seconds)
end

function t.set_config(config)
   if config ~= nil and type(config) ~= "table" then
      arg_error("set_config", 1, "config", "expected table or nil, got " .. type(config))
   end
   local ok, message = prim.set_config(config)
   if not ok then arg_error("set_config", 1, "config", message) end
end

-- Queries

function t.drawn()
   return prim.drawn()
end

function t.draw3d()
   return prim.draw3d()
end

function t.pick(x, y)
   need(x, "number", "pick", 1, "x")
   need(y, "number", "pick", 2, "y")
   return prim.pick(x, y)
end

function t.sounds3d()
   return prim.sounds3d()
end

function t.ui()
   return prim.ui_tree()
end

function t.find(label)
   need(label, "string", "find", 1, "label")
   local node, message = prim.ui_find(label)
   if node == nil then arg_error("find", 1, "label", message) end
   return node
end

-- The pointer onto the middle of what is visible of the element for one frame, so it hovers as under
-- a user's mouse, then a one-frame hold of mouse1 there: one click, over three frames of the last
-- loaded game. An element a pointer cannot reach (outside the view, clipped by its scroll, and once the
-- pointer is there, under an overlay the frame drew) fails the call, saying which.
function t.click(label)
   need(label, "string", "click", 1, "label")
   local x, y, element = prim.ui_click_point(label)
   if x == nil then arg_error("click", 1, "label", y) end
   if current_game == nil then
      error("quarlo.test.click: no game loaded (t.load first)", 2)
   end
   if not prim.in_test() then
      error("quarlo.test.click: called outside a test function", 2)
   end
   prim.pointer(x, y, true)
   yield(current_game, 1)
   -- What that frame drew over the point takes the press in the next (an overlay still closing when the
   -- click began is gone by now). The element is the same one, whatever its label became.
   local ok, message = prim.ui_click_point(label, true, element)
   if ok == nil then arg_error("click", 1, "label", message) end
   prim.press("mouse1", 1)
   yield(current_game, 2)
end

function t.focus(label)
   need(label, "string", "focus", 1, "label")
   local ok, message = prim.ui_focus(label)
   if not ok then arg_error("focus", 1, "label", message) end
end

function t.seed()
   return prim.seed()
end

function t.quit_requested()
   return prim.quit_requested()
end

-- Expectations

function t.expect(cond, msg)
   if not cond then
      error(prefix(msg) .. "expected a true value, got " .. show(cond), 2)
   end
end

function t.expect_eq(actual, expected, msg)
   if actual ~= expected then
      error(prefix(msg) .. "expected " .. show(expected) .. ", got " .. show(actual), 2)
   end
end

function t.expect_approx(actual, expected, eps, msg)
   need(actual, "number", "expect_approx", 1, "actual")
   need(expected, "number", "expect_approx", 2, "expected")
   if eps == nil then
      eps = 1e-6
   else
      need(eps, "number", "expect_approx", 3, "eps")
   end
   if not (math.abs(actual - expected) <= eps) then
      error(prefix(msg) .. "expected " .. show(expected) .. " (+/- " .. show(eps) .. "), got " .. show(actual), 2)
   end
end

return t
