-- The fleet screen driven as a player drives it (keys, a gamepad, the pointer) at four UI scales in both
-- themes: what reaches the game through each layer (a notice or dialog over the screen, a list over the
-- button beneath it, a notice pinned over a dialog), read back from the game's own counts in S.
local quarlo = require("quarlo")
local t = quarlo.test

local FRAME = 1 / 60

-- A fresh game at a scale and theme, settled.
local function fresh(setup)
   t.set_config({ scale = setup.scale, theme = setup.theme })
   local game = t.load("main.lua")
   t.step(game, 0.2)
   return game
end

-- One tap of an input name (a key, a gamepad button, a mouse button): down for a frame, then seen.
local function tap(game, name)
   t.press(name, FRAME)
   t.step(game, 2 * FRAME)
end

local function focus(game, label)
   t.focus(label)
   t.step(game, FRAME)
end

local function focused(label)
   return t.find(label).focused
end

local function shown(label)
   return (pcall(t.find, label))
end

-- Every node of the last frame's tree, depth first.
local function nodes()
   local out = {}
   local function walk(list)
      for _, n in ipairs(list) do
         out[#out + 1] = n
         walk(n.children)
      end
   end
   walk(t.ui())
   return out
end

-- The list of a dropdown, walked the same way by the keyboard and by a gamepad.
local devices = {
   { name = "keyboard", open = "enter", down = "down", up = "up", choose = "enter", close = "escape" },
   { name = "gamepad", open = "gamepad_a", down = "gamepad_dpad_down", up = "gamepad_dpad_up", choose = "gamepad_a",
     close = "gamepad_b" },
}

local cases = {
   { "a notice with nothing to focus takes the focus and every key from what is beneath it", function(setup)
      local game = fresh(setup)
      focus(game, "Save")
      tap(game, "enter")
      t.expect_eq(S.presses.Save, 1, "Enter pressed Save")
      t.expect(S.saving, "the notice is up")
      for _, key in ipairs({ "enter", "space", "gamepad_a" }) do
         tap(game, key)
         t.expect_eq(S.presses.Save, 1, key .. " does not press Save beneath the notice")
      end
      t.expect(not focused("Save"), "nothing beneath the notice has the focus")
      t.step(game, 0.6)
      t.expect(not S.saving, "the notice went by itself")
      t.expect(focused("Save"), "the focus is back where it was")
      tap(game, "gamepad_a")
      t.expect_eq(S.presses.Save, 2, "and takes keys again")
   end },

   { "a dialog takes the focus, Tab stays inside it, and its own button takes Enter", function(setup)
      local game = fresh(setup)
      focus(game, "Rename")
      tap(game, "enter")
      t.expect(S.rename, "the dialog is open")
      t.expect(focused("New name"), "its first stop has the focus")
      for _ = 1, 3 do
         tap(game, "tab")
         t.expect(focused("New name") or focused("OK"), "Tab cycles within the dialog")
      end
      t.expect(focused("OK"))
      t.press("tab", FRAME)  -- Tab and Enter in one frame: the focus never passes through what is beneath
      t.press("enter", FRAME)
      t.step(game, 2 * FRAME)
      t.expect_eq(S.presses.Save, nil, "Tab wrapped within the dialog, so Enter pressed nothing beneath it")
      t.expect(focused("New name"))
      tap(game, "tab")
      tap(game, "enter")
      t.expect_eq(S.presses.OK, 1)
      t.expect_eq(S.presses.Rename, 1, "Enter never reached the button beneath")
      t.step(game, FRAME)
      t.expect(focused("Rename"), "closing gives the focus back")
   end },

   { "a pause sheet takes the focus and the keys while it shows and gives the focus back", function(setup)
      local game = fresh(setup)
      focus(game, "Save")
      S.paused = true
      t.step(game, FRAME)
      t.expect(focused("Resume"), "the sheet's primary item has the focus")
      t.expect(not focused("Save"), "nothing beneath it has")
      tap(game, "gamepad_a")
      t.expect_eq(S.presses.Resume, 1, "A pressed the sheet's primary item")
      t.expect_eq(S.presses.Save, nil, "and nothing beneath it")
      t.expect_eq(S.presses.Options, nil)
      t.step(game, FRAME)
      t.expect(focused("Save"), "the focus is back where it was")
   end },

   { "a dropdown's open list is walked by its own rows, by keys and by a gamepad", function(setup)
      for _, d in ipairs(devices) do
         local game = fresh(setup)
         focus(game, "route")
         tap(game, d.open)
         t.expect(shown("South"), d.name .. ": the list is open")
         t.expect(focused("North"), d.name .. ": it opens on its current row")
         tap(game, d.down)
         t.expect(focused("South"), d.name .. ": down moves to the next row, not to the button beneath")
         tap(game, d.down)
         tap(game, d.down)
         t.expect(focused("North"), d.name .. ": and wraps at the last")
         tap(game, d.up)
         t.expect(focused("East"), d.name .. ": up wraps back")
         tap(game, d.choose)
         t.expect_eq(S.route, "East", d.name .. ": the focused row is chosen")
         t.expect(not S.sale, d.name .. ": nothing beneath the list was pressed")
         t.expect(not shown("South"), d.name .. ": choosing closes the list")
         t.expect(focused("route"), d.name .. ": and gives the focus back to its button")
         tap(game, d.open)
         t.expect(shown("South"), d.name .. ": open again")
         tap(game, d.close)
         t.expect(not shown("South"), d.name .. ": back closes the list")
         t.expect_eq(S.route, "East", d.name .. ": choosing nothing")
         t.expect(focused("route"), d.name .. ": the button has the focus")
      end
   end },

   { "back closes a list opened inside a dialog, and only the next back closes the dialog", function(setup)
      local game = fresh(setup)
      focus(game, "Sell")
      tap(game, "gamepad_a")
      t.expect(S.sell, "the dialog is open")
      t.expect(focused("No"), "on its primary answer")
      tap(game, "gamepad_dpad_up")
      tap(game, "gamepad_dpad_up")
      t.expect(focused("price"), "up twice reaches the price list")
      tap(game, "gamepad_a")
      t.expect(focused("Fair"), "the list opens on the current price")
      tap(game, "gamepad_dpad_down")
      tap(game, "gamepad_a")
      t.expect_eq(S.price, "High")
      t.expect(S.sell, "choosing a price keeps the dialog")
      tap(game, "gamepad_a")
      tap(game, "gamepad_b")
      t.expect(not shown("Low"), "back closed the list")
      t.expect(S.sell, "and not the dialog beneath it")
      t.expect(focused("price"))
      tap(game, "gamepad_b")
      t.expect(not S.sell, "the next back closes the dialog")
      t.step(game, FRAME)
      t.expect(focused("Sell"), "and the focus goes back to Sell")
      t.expect_eq(S.presses.Yes, nil)
   end },

   { "a gamepad leaves a text box that a letter key types into", function(setup)
      local game = fresh(setup)
      focus(game, "Name")
      t.press("s", FRAME)  -- bound to navigate_down, and a letter
      t.type("s")
      t.step(game, 2 * FRAME)
      t.expect_eq(S.ship.name, "sKestrel", "typed where the caret is")
      t.expect(focused("Name"), "a letter types and stays")
      tap(game, "gamepad_dpad_down")
      t.expect(focused("Size"), "the d-pad's down moves on")
      focus(game, "Name")
      tap(game, "gamepad_dpad_up")
      t.expect(focused("Sell ship"), "the d-pad's up moves back")
      focus(game, "Name")
      tap(game, "gamepad_b")
      t.expect(not focused("Name"), "B leaves the box")
      t.expect(not S.rename and not S.sell and not S.saving, "and does nothing else")
      t.expect_eq(S.ship.name, "sKestrel")
   end },

   { "what is drawn on top takes the click: a notice pinned over a dialog", function(setup)
      local game = fresh(setup)
      S.note, S.sell = true, true
      t.step(game, 0.2)
      t.expect(not pcall(t.click, "Save"), "the dialog's scrim covers the screen beneath it")
      t.expect(focused("No"), "the dialog's primary answer, its last stop, has the focus")
      tap(game, "tab")
      t.expect(focused("dismiss"), "Tab goes on from the dialog's last stop to the notice over it")
      t.step(game, 3 * FRAME)
      t.expect(focused("dismiss"), "and the dialog does not take the focus back")
      tap(game, "tab")
      t.expect(focused("price"), "Tab wraps to the dialog's first stop, passing everything beneath it")
      t.click("dismiss")
      t.step(game, FRAME)
      t.expect(S.dismissed, "the notice took its own click")
      t.expect(S.sell, "the dialog beneath the notice stays open")
      t.expect(not shown("Market closed"), "a dismissed notice leaves the tree")
      t.pointer(2, 2)
      tap(game, "mouse1")
      t.expect(not S.sell, "a press on the scrim still closes the dialog")
   end },

   { "the keys reach a notice pinned over a notice with nothing to focus", function(setup)
      local game = fresh(setup)
      S.note = true
      focus(game, "Save")
      tap(game, "enter")
      t.expect(S.saving, "the saving notice is up")
      tap(game, "tab")
      t.expect(focused("dismiss"), "Tab reaches the pinned notice's button, drawn over the saving notice")
      t.step(game, 3 * FRAME)
      t.expect(focused("dismiss"), "and the notice beneath it does not take the focus away")
      tap(game, "enter")
      t.expect(S.dismissed, "Enter dismissed the pinned notice")
      t.expect_eq(S.presses.Save, 1, "and pressed nothing beneath the saving notice")
   end },

   { "a keyed button keeps its clicks and its focus while its label changes every frame", function(setup)
      local game = fresh(setup)
      t.click(S.score_label)
      t.expect_eq(S.presses.score, 1, "the press and the release met one button")
      focus(game, S.score_label)
      t.step(game, 3 * FRAME)
      t.expect(focused(S.score_label), "the focus stays on it")
      tap(game, "enter")
      tap(game, "gamepad_a")
      t.expect_eq(S.presses.score, 3, "Enter and A press it")
   end },

   { "only the focused option of a segmented control reads as focused", function(setup)
      local game = fresh(setup)
      focus(game, "Size")
      tap(game, "right")
      t.expect_eq(S.size, "L")
      local options, focus_on = 0, {}
      for _, n in ipairs(nodes()) do
         if n.kind == "option" then
            options = options + 1
            if n.focused then focus_on[#focus_on + 1] = n.label end
         end
      end
      t.expect_eq(options, 3)
      t.expect_eq(#focus_on, 1, "one option focused")
      t.expect_eq(focus_on[1], "L", "the selected one")
   end },

   { "typing into a text box presses none of the game's bindings", function(setup)
      local game = fresh(setup)
      tap(game, "n")
      t.expect_eq(S.hotkeys, 1, "n is the game's rename key")
      focus(game, "Name")
      t.press("n", FRAME)
      t.type("n")
      t.step(game, 2 * FRAME)
      t.expect_eq(S.ship.name, "nKestrel", "typed")
      t.expect_eq(S.hotkeys, 1, "typing n is no press of the rename key")
      tap(game, "escape")
      t.expect(not focused("Name"), "Escape left the box")
      tap(game, "n")
      t.expect_eq(S.hotkeys, 2, "outside the box n is the key again")
   end },
}

for _, theme in ipairs({ "slate", "arcade" }) do
   for _, scale in ipairs({ 0.5, 1, 1.5, 2 }) do
      local setup = { theme = theme, scale = scale }
      for _, case in ipairs(cases) do
         t.test(string.format("%s (%s at %s)", case[1], theme, scale), function() case[2](setup) end)
      end
   end
end
