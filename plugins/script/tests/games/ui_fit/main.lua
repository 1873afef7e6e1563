-- Screens of a settings-heavy game at whatever UI scale and theme its config names (`screen`, `scale`,
-- `theme`): a pause sheet taller than a small view, an options modal holding a long language list, a
-- settings modal taller than a small view, a language list alone, two narrow panels side by side, a
-- toolbar with too little room for its buttons and a difficulty list at the bottom of the view.
-- `quarlo-test` runs its tests over UI scales and themes; what the player changes is in `Game.prefs`.
local quarlo = require("quarlo")
local ui = quarlo.ui

local Game = {}
local config = quarlo.app.config()
local prefs = {
   scale = "100%", sensitivity = 50, volume = 80, music = 60, fullscreen = false, subtitles = true,
   difficulty = "normal", language = config.language or "en", saved = false, quit = false, asking = true,
}
Game.prefs = prefs

local LANGUAGES = { "en", "fr", "de", "es", "it", "pt", "nl", "pl" }
local NAMES = { "English", "French", "German", "Spanish", "Italian", "Portuguese", "Dutch", "Polish" }

function Game.load()
   quarlo.window.set_ui_scale(config.scale or 1)
   ui.theme(config.theme or "slate")
end

function Game.draw()
   quarlo.draw.clear({ r = 0.05, g = 0.15, b = 0.1 })
end

local function settings_rows()
   ui.segmented(prefs, "scale", { label = "UI scale", options = { "100%", "125%", "150%", "200%" } })
   ui.slider(prefs, "sensitivity", { label = "Mouse sensitivity", min = 1, max = 100 })
   ui.slider(prefs, "volume", { label = "Volume", hint = "0 mutes every sound" })
   ui.slider(prefs, "music", { label = "Music" })
   ui.toggle(prefs, "fullscreen", { label = "Fullscreen" })
   ui.toggle(prefs, "subtitles", { label = "Subtitles", hint = "Shown under the picture" })
   ui.segmented(prefs, "difficulty", { label = "Difficulty", options = { "easy", "normal", "hard" } })
end

local screens = {}

function screens.pause()
   ui.sheet({ width = 48 }, function()
      ui.text("Paused", { role = "title" })
      ui.menu("pause", { gap = 0 }, function()
         settings_rows()
         ui.dropdown(prefs, "language", LANGUAGES, { labels = NAMES })
         ui.row({ gap = 1 }, function()
            if ui.button("Save") then prefs.saved = true end
            if ui.button("Quit to title") then prefs.quit = true end
         end)
      end)
   end)
end

function screens.options()
   ui.modal(prefs, "asking", { title = "Options" }, function()
      ui.text("The language the game speaks and writes in.")
      ui.slider(prefs, "volume", { label = "Volume" })
      ui.dropdown(prefs, "language", LANGUAGES, { labels = NAMES })
      if ui.button("Done") then prefs.asking = false end
   end)
end

function screens.settings()
   ui.modal(prefs, "asking", { title = "Settings" }, function()
      ui.menu("settings", { gap = 0 }, function()
         settings_rows()
         if ui.button("Apply") then prefs.saved = true end
      end)
   end)
end

function screens.languages()
   ui.column({ inset = 1 }, function()
      ui.dropdown(prefs, "language", LANGUAGES, { labels = NAMES })
   end)
end

function screens.panels()
   ui.row({ inset = 1, gap = 1, align = "start" }, function()
      ui.panel({ width = 20, key = "narrow" }, function()
         ui.slider(prefs, "volume", { label = "Volume" })
         ui.toggle(prefs, "subtitles", { label = "Subtitles" })
      end)
      ui.panel({ width = 26, key = "wider" }, function()
         ui.slider(prefs, "music", { label = "Music" })
         ui.segmented(prefs, "difficulty", { label = "Mode", options = { "easy", "hard" } })
      end)
   end)
end

function screens.toolbar()
   ui.column({ inset = 1, width = config.width or 30, key = "bar" }, function()
      ui.row({ gap = 1, key = "toolbar" }, function()
         if ui.button("OK", { size = "md" }) then prefs.saved = true end
         ui.button("Back", { size = "md" })
         if ui.button("Save the game and quit to the title", { size = "md" }) then prefs.quit = true end
      end)
   end)
end

function screens.footer()
   ui.hud("bottom_left", function()
      ui.dropdown(prefs, "difficulty", { "easy", "normal", "hard", "brutal" },
         { labels = { "Easy", "Normal", "Hard", "Brutal" } })
   end)
end

function Game.ui()
   screens[config.screen or "pause"]()
end

return Game
