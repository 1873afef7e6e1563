-- A small game's menus as a player meets them with a keyboard, a gamepad and the mouse: a title screen
-- with buttons and a list of tips in a scroll, an options screen pushed over it and an options dialog,
-- each holding a narrow dropdown over a labelled toggle, a menu item and a narrow button, and a name
-- box; a dialog with a button and nothing else; a dialog of tips taller than the view; and game
-- bindings on Space (and gamepad_a) and on H. The UI scale comes from the project's
-- [game] table (a test sets it); what the player did is counted in the global S, which the tests read.
local quarlo = require("quarlo")
local ui = quarlo.ui

local Game = {}

S = {}

function Game.load()
   quarlo.window.set_ui_scale(quarlo.app.config().scale or 1)
   quarlo.input.bind("jump", "space", "gamepad_a")
   quarlo.input.bind("hint", "h")
   S = {
      nav = { "title" },
      options = false,   -- the options dialog shows
      ask = false,       -- the dialog with one button shows
      long = false,      -- the dialog whose body scrolls shows
      mode = "Easy",
      music = true,
      player = { name = "Ada" },
      jumps = 0,
      hints = 0,
      presses = {},
   }
end

function Game.update()
   if quarlo.input.pressed("jump") then S.jumps = S.jumps + 1 end
   if quarlo.input.pressed("hint") then S.hints = S.hints + 1 end
end

local function count(what)
   S.presses[what] = (S.presses[what] or 0) + 1
end

-- The rows the navigation walks: a narrow dropdown, a toggle on a settings row as wide as the menu, a
-- menu item and a narrow button; then a name box and a way out.
local function settings()
   ui.menu("settings", { width = 40 }, function()
      ui.dropdown(S, "mode", { "Easy", "Hard" })
      ui.toggle(S, "music", { label = "Music" })
      if ui.menu_item("Controls") then count("Controls") end
      if ui.button("Help") then count("Help") end
   end)
   ui.input(S.player, "name", { label = "Name" })
end

-- Buttons with their tips, `n` of them from `first` on.
local function tips(first, n)
   for i = first, first + n - 1 do
      if ui.button("Tip " .. i, { wide = true }) then count("Tip " .. i) end
      ui.tooltip("About tip " .. i)
   end
end

local routes = {}

function routes.title()
   ui.column({ inset = 1, gap = 1 }, function()
      if ui.button("Options") then ui.push(S.nav, "options") end
      ui.tooltip("Change the settings")
      if ui.button("Play") then count("Play") end
      -- A scroll three rows tall: most of its tips are scrolled out of view.
      ui.scroll({ height = 18, width = 30 }, function() tips(1, 12) end)
   end)
end

function routes.options()
   ui.column({ inset = 1, gap = 1 }, function()
      settings()
   end)
end

function Game.ui()
   ui.screens(S.nav, routes)
   ui.modal(S, "options", { title = "Options" }, function()
      settings()
      if ui.button("Cancel") then S.options = false end
   end)
   ui.modal(S, "ask", { title = "Quit?" }, function()
      if ui.button("OK") then count("OK") S.ask = false end
   end)
   -- Taller than any view: its body scrolls.
   ui.modal(S, "long", { title = "Tips" }, function() tips(101, 30) end)
end

return Game
