-- The menus driven as a player drives them, at UI scales 0.75, 1, 1.5 and 2: the arrows and the d-pad
-- walk every row of a settings menu on a screen and in a dialog, Escape and gamepad_b do the same to a
-- focused name box, a tooltip shows only for what the pointer is on, and a dialog or a focused button
-- keeps its keys from the game's bindings. What the player did is read back from the game's S.
local quarlo = require("quarlo")
local t = quarlo.test

local FRAME = 1 / 60
local SCALES = { 0.75, 1, 1.5, 2 }

-- Runs `body(scale)` at every scale, naming the scale in a failure.
local function each_scale(body)
   for _, scale in ipairs(SCALES) do
      local ok, failure = pcall(body, scale)
      if not ok then error(string.format("at UI scale %s: %s", scale, tostring(failure)), 0) end
   end
end

local function fresh(scale)
   t.set_config({ scale = scale })
   local game = t.load("main.lua")
   t.step(game, 0.2)
   return game
end

-- One tap of an input name: down for a frame, then the frame after it.
local function tap(game, name)
   t.press(name, FRAME)
   t.step(game, 2 * FRAME)
end

local function shown(label)
   return (pcall(t.find, label))
end

local FOCUSABLE = { "mode", "Music", "Controls", "Help", "Name", "Cancel", "Options", "Play", "OK" }

-- The label of the element with the focus, or nil.
local function focused()
   for _, label in ipairs(FOCUSABLE) do
      if shown(label) and t.find(label).focused then return label end
   end
   return nil
end

-- The pointer to the middle of the labelled element's rect, seen or not, from the next frame on.
local function point_at(label, scale)
   local r = t.find(label).rect
   t.pointer((r.x + r.w / 2) * scale, (r.y + r.h / 2) * scale)
end

-- Every tooltip in the last frame's tree.
local function tooltips()
   local out = {}
   local function walk(list)
      for _, n in ipairs(list) do
         if n.kind == "tooltip" then out[#out + 1] = n.label end
         walk(n.children)
      end
   end
   walk(t.ui())
   return out
end

-- The settings menu, on the options screen pushed over the title or in the options dialog.
local PLACES = {
   screen = function(game) quarlo.ui.push(S.nav, "options") t.step(game, 0.5) end,
   modal = function(game) S.options = true t.step(game, 0.2) end,
}
local DEVICES = {
   { name = "arrows", down = "down", up = "up", back = "escape" },
   { name = "d-pad", down = "gamepad_dpad_down", up = "gamepad_dpad_up", back = "gamepad_b" },
}

-- Runs `body(game, device, place, what)` at every scale, in both places, with both devices, on a fresh
-- game showing the settings menu with `label` focused.
local function each_place(label, body)
   each_scale(function(scale)
      for _, place in ipairs({ "screen", "modal" }) do
         for _, d in ipairs(DEVICES) do
            local game = fresh(scale)
            PLACES[place](game)
            t.focus(label)
            t.step(game, FRAME)
            body(game, d, place, place .. ", " .. d.name)
         end
      end
   end)
end

t.test("down from a narrow dropdown visits every row under it in order, and up comes back", function()
   local rows = { "mode", "Music", "Controls", "Help" }
   each_place("mode", function(game, d, _, what)
      for i = 2, #rows do
         tap(game, d.down)
         t.expect_eq(focused(), rows[i], what .. ": down from " .. rows[i - 1])
      end
      for i = #rows - 1, 1, -1 do
         tap(game, d.up)
         t.expect_eq(focused(), rows[i], what .. ": up from " .. rows[i + 1])
      end
   end)
end)

-- Where the player is: the dialog open or not, the top screen, the focus and the name.
local function state()
   return string.format("dialog %s, screen %s, focus %s, name %s", tostring(S.options), S.nav[#S.nav],
      tostring(focused()), S.player.name)
end

t.test("Escape and gamepad_b leave a focused name box first, and close the dialog or pop the screen next", function()
   local want = {
      screen = { "dialog false, screen options, focus mode, name xAda", "dialog false, screen title, focus nil, name xAda" },
      modal = { "dialog true, screen title, focus mode, name xAda", "dialog false, screen title, focus nil, name xAda" },
   }
   each_place("Name", function(game, d, place, what)
      t.type("x")
      t.step(game, FRAME)
      t.expect_eq(state(), string.format("dialog %s, screen %s, focus Name, name xAda", place == "modal",
         place == "modal" and "title" or "options"), what .. ": typing")
      for presses = 1, 2 do
         tap(game, d.back)
         t.step(game, 0.5)
         t.expect_eq(state(), want[place][presses], string.format("%s (%s): after %d", what, d.back, presses))
      end
   end)
end)

t.test("a tooltip shows only for a button the pointer is on, not one scrolled out of view", function()
   each_scale(function(scale)
      for _, place in ipairs({ "title", "modal" }) do
         local game = fresh(scale)
         local first, last = 1, 12
         if place == "modal" then
            S.long = true
            t.step(game, 0.2)
            first, last = 101, 130
         end
         local hidden = "Tip " .. last
         t.expect(not pcall(t.click, hidden), place .. ": no pointer reaches the scrolled-out button")
         point_at(hidden, scale)
         t.step(game, 1)
         t.expect_eq(#tooltips(), 0, place .. ": no tip for what the pointer is not on")
         t.expect_eq(S.presses[hidden], nil)
         point_at("Tip " .. first, scale)
         t.step(game, 1)
         t.expect_eq(tooltips()[1], "About tip " .. first, place .. ": the tip of the button in view shows")
      end
   end)
end)

t.test("a dialog opening takes down the tooltip of the screen beneath it", function()
   each_scale(function(scale)
      local game = fresh(scale)
      point_at("Options", scale)
      for round = 1, 2 do  -- the second time, the dialog has been laid out before
         t.step(game, 1)
         t.expect_eq(tooltips()[1], "Change the settings", round .. ": the tip shows after a rest")
         S.ask = true
         t.step(game, FRAME)
         t.expect_eq(#tooltips(), 0, round .. ": gone in the frame the dialog opens")
         t.step(game, 1)
         t.expect_eq(#tooltips(), 0, round .. ": and while the dialog is open")
         S.ask = false
      end
   end)
end)

-- One confirm key pressed on a focused button: the button's press and not the game's jump.
local HOLDS = {
   { "outside a dialog", function(game, key)
      t.focus("Play")
      t.step(game, FRAME)
      tap(game, key)
      t.expect_eq(S.presses.Play, 1, key .. " pressed the focused button")
   end },
   { "in a dialog", function(game, key)
      S.ask = true
      t.step(game, 0.2)
      t.expect_eq(focused(), "OK", "the dialog's button has the focus")
      tap(game, key)
      t.expect_eq(S.presses.OK, 1, key .. " pressed the dialog's button")
      t.expect(not S.ask, "which closed it")
   end },
}

t.test("a focused button's confirm key presses the button and no game binding, in a dialog or not", function()
   each_scale(function(scale)
      for _, case in ipairs(HOLDS) do
         for _, key in ipairs({ "space", "gamepad_a" }) do
            local what = case[1] .. ", " .. key
            local game = fresh(scale)
            tap(game, key)
            t.expect_eq(S.jumps, 1, what .. ": the game's jump while nothing has the focus")
            case[2](game, key)
            t.expect_eq(S.jumps, 1, what .. ": no jump in the frame it pressed the button")
         end
      end
   end)
end)

t.test("no key reaches the game's bindings while a dialog is open", function()
   each_scale(function(scale)
      local game = fresh(scale)
      tap(game, "h")
      t.expect_eq(S.hints, 1, "H is the game's")
      S.ask = true
      t.step(game, 0.2)
      tap(game, "h")
      t.expect_eq(S.hints, 1, "H counts for nothing while the dialog is open")
      S.ask = false
      t.step(game, 0.2)
      tap(game, "h")
      t.expect_eq(S.hints, 2, "with the dialog gone the game has its keys again")
   end)
end)
