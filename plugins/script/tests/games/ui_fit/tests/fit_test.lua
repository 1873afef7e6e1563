-- Every screen at UI scales 0.5, 1, 1.5 and 2 in both themes, driven as a player drives it: what is
-- on screen stays inside the view and inside its panel, every widget keeps its least, an overlay
-- taller than the view scrolls to whatever the focus, the wheel or a click goes for, and what the
-- player picks is what the game's state becomes.
local quarlo = require("quarlo")
local t = quarlo.test

local SCALES = { 0.5, 1, 1.5, 2 }
local THEMES = { "slate", "arcade" }

-- Runs `body(scale, theme)` for every scale and theme, naming the case in a failure.
local function each_look(body, scales)
   for _, scale in ipairs(scales or SCALES) do
      for _, theme in ipairs(THEMES) do
         local ok, failure = pcall(body, scale, theme)
         if not ok then error(string.format("%s at UI scale %s: %s", theme, scale, tostring(failure)), 0) end
      end
   end
end

local function load(screen, scale, theme, extra)
   local config = { screen = screen, scale = scale, theme = theme }
   for k, v in pairs(extra or {}) do config[k] = v end
   t.set_config(config)
   local game = t.load("main.lua")
   t.step(game, 0.25)
   return game
end

-- The UI's view in UI units.
local function view(scale)
   return { x = 0, y = 0, w = quarlo.window.width() / scale, h = quarlo.window.height() / scale }
end

local function inside(r, outer, what)
   local eps = 0.01
   t.expect(r.x >= outer.x - eps and r.y >= outer.y - eps and r.x + r.w <= outer.x + outer.w + eps
      and r.y + r.h <= outer.y + outer.h + eps,
      string.format("%s {%g, %g, %g, %g} inside {%g, %g, %g, %g}", what, r.x, r.y, r.w, r.h, outer.x, outer.y,
         outer.w, outer.h))
end

-- Every element of the last frame's tree, depth first, with `filter(e)` true.
local function elements(filter)
   local out = {}
   local function walk(nodes)
      for _, e in ipairs(nodes) do
         if filter(e) then out[#out + 1] = e end
         walk(e.children)
      end
   end
   walk(t.ui())
   return out
end

local function by_key(key)
   return elements(function(e) return e.key == key end)[1]
end

-- A click on `label`, turning the wheel over `over` (the rect of something in view in the same scrolled
-- region) first, a notch at a time toward it, where no pointer reaches it yet (it is scrolled out of
-- view).
local function click_scrolling(game, label, over, scale)
   for _ = 1, 16 do
      if pcall(t.click, label) then return end
      t.pointer((over.x + over.w / 2) * scale, (over.y + over.h / 2) * scale)
      t.wheel(t.find(label).rect.y < over.y and 1 or -1)
      t.step(game, 0.1)
   end
   t.click(label)
end

t.test("a pause sheet fits the view, every widget inside it at its least", function()
   each_look(function(scale, theme)
      load("pause", scale, theme)
      local sheet = t.find("Paused")  -- its title, then the sheet around it
      local panel = elements(function(e) return e.kind == "sheet" end)[1].rect
      inside(panel, view(scale), "the sheet")
      local content = { x = panel.x + 24, y = -1e9, w = panel.w - 48, h = 2e9 }
      for _, e in ipairs(elements(function(e)
         return e.kind == "slider" or e.kind == "toggle" or e.kind == "segmented" or e.kind == "option"
      end)) do
         inside(e.rect, content, e.kind .. " " .. e.label)
         if e.kind == "option" then t.expect(e.rect.w >= 64 - 0.01, e.label .. " keeps its 64 units") end
      end
      t.expect(sheet.rect.x >= content.x - 0.01, "the title inside the sheet's padding")
   end)
end)

t.test("a sheet taller than the view scrolls to the row the focus goes to, and the wheel moves it", function()
   each_look(function(scale, theme)
      local game = load("pause", scale, theme)
      local panel = elements(function(e) return e.kind == "sheet" end)[1].rect
      t.focus("Quit to title")
      t.step(game, 0.2)
      inside(t.find("Quit to title").rect, panel, "the focused last row")
      t.click("Quit to title")
      t.expect(game.prefs.quit, "the click reached it")
      -- Back to the top by the wheel: a click on the first row reaches it, and the title shows again.
      click_scrolling(game, "150%", t.find("Quit to title").rect, scale)
      t.expect_eq(game.prefs.scale, "150%")
      t.pointer((panel.x + panel.w / 2) * scale, (panel.y + panel.h / 2) * scale)
      t.wheel(20)
      t.step(game, 0.1)
      inside(t.find("Paused").rect, panel, "the title scrolled back")
   end)
end)

t.test("a dropdown in a modal opens where it fits and every option of its list can be chosen", function()
   local NAMES = { English = "en", French = "fr", German = "de", Spanish = "es", Italian = "it",
      Portuguese = "pt", Dutch = "nl", Polish = "pl" }
   each_look(function(scale, theme)
      local game = load("options", scale, theme)
      inside(elements(function(e) return e.kind == "modal" end)[1].rect, view(scale), "the modal")
      local current = "English"
      for _, name in ipairs({ "Polish", "English", "Dutch", "French" }) do
         t.click("language")
         t.step(game, 0.1)
         click_scrolling(game, name, t.find(current).rect, scale)
         current = name
         t.step(game, 0.1)
         t.expect_eq(game.prefs.language, NAMES[name], name)
         t.expect(not pcall(t.find, "Portuguese"), "the list closed on the choice")
      end
   end)
end)

t.test("a modal taller than the view fits it and scrolls its body to the focus and the wheel", function()
   each_look(function(scale, theme)
      local game = load("settings", scale, theme)
      local panel = elements(function(e) return e.kind == "modal" end)[1].rect
      inside(panel, view(scale), "the modal")
      local title_top = panel.y
      t.focus("Apply")
      t.step(game, 0.2)
      inside(t.find("Apply").rect, panel, "the focused last button")
      t.expect_eq(elements(function(e) return e.kind == "modal" end)[1].rect.y, title_top, "the panel stays put")
      t.click("Apply")
      t.expect(game.prefs.saved, "the click reached it")
      click_scrolling(game, "125%", t.find("Apply").rect, scale)
      t.expect_eq(game.prefs.scale, "125%")
   end)
end)

t.test("a list longer than the view opens with its current choice in view", function()
   each_look(function(scale, theme)
      local game = load("languages", scale, theme, { language = "nl" })
      t.click("language")
      t.step(game, 0.2)
      inside(t.find("Dutch").rect, view(scale), "the current choice")
      t.click("Dutch")
      t.expect_eq(game.prefs.language, "nl")
      t.click("language")
      t.step(game, 0.2)
      click_scrolling(game, "Polish", t.find("Dutch").rect, scale)
      t.expect_eq(game.prefs.language, "pl")
   end, { 1, 2, 3 })
end)

t.test("settings rows in narrow panels stay inside them, side by side", function()
   each_look(function(scale, theme)
      local game = load("panels", scale, theme)
      local narrow, wider = by_key("narrow").rect, by_key("wider").rect
      t.expect(narrow.x + narrow.w <= wider.x, "the panels do not overlap")
      local pad = 16
      local function within(panel) return { x = panel.x + pad, y = panel.y, w = panel.w - 2 * pad, h = panel.h } end
      inside(t.find("Volume").rect, within(narrow), "the narrow panel's slider")
      inside(t.find("Subtitles").rect, within(narrow), "the narrow panel's toggle")
      inside(t.find("Music").rect, within(wider), "the wider panel's slider")
      for _, option in ipairs({ "easy", "hard" }) do inside(t.find(option).rect, within(wider), option) end
      t.click("hard")
      t.expect_eq(game.prefs.difficulty, "hard")
      t.click("Subtitles")
      t.expect_eq(game.prefs.subtitles, false)
   end)
end)

t.test("a toolbar short of room cuts only its longest button, and every button still takes its click", function()
   each_look(function(scale, theme)
      load("toolbar", scale, theme, { width = 60 })
      local ok, back = t.find("OK").rect.w, t.find("Back").rect.w
      local game = load("toolbar", scale, theme, { width = 30 })
      t.expect_eq(t.find("OK").rect.w, ok, "OK keeps its width")
      t.expect_eq(t.find("Back").rect.w, back, "Back keeps its width")
      local long = t.find("Save the game and quit to the title").rect
      inside(long, by_key("bar").rect, "the long button")
      t.click("Save the game and quit to the title")
      t.expect(game.prefs.quit, "the cut button takes its click")
      t.click("OK")
      t.expect(game.prefs.saved, "OK takes its click")
   end)
end)

t.test("a list with no room below its button opens above it, whole, and each option takes its click", function()
   local CHOICES = { Easy = "easy", Normal = "normal", Hard = "hard", Brutal = "brutal" }
   each_look(function(scale, theme)
      local game = load("footer", scale, theme)
      for _, name in ipairs({ "Brutal", "Easy", "Hard" }) do
         t.click("difficulty")
         t.step(game, 0.2)
         local button = elements(function(e) return e.kind == "dropdown" end)[1].rect
         for label in pairs(CHOICES) do
            local option = t.find(label).rect
            inside(option, view(scale), label)
            t.expect(option.y + option.h <= button.y + 0.01, label .. " above the button")
         end
         t.click(name)
         t.step(game, 0.1)
         t.expect_eq(game.prefs.difficulty, CHOICES[name], name)
      end
   end)
end)

-- The element with the focus in the last frame's tree, or nil.
local function focused()
   return elements(function(e) return e.focused end)[1]
end

-- Presses `down` until the focus is on one of `goals` (a bounded walk), every element it passes pulled
-- inside `panel`; the one reached.
local function walk_down(game, down, goals, panel)
   for _ = 1, 24 do
      local f = focused()
      if f and goals[f.label] then return f.label end
      if f then inside(f.rect, panel, "the focused " .. f.kind .. " " .. f.label) end
      t.press(down, 1 / 60)
      t.step(game, 0.2)
   end
   error("the focus never reached the last row")
end

t.test("the keys and the d-pad walk a tall sheet and modal to their last rows, each row scrolled into view", function()
   each_look(function(scale, theme)
      local game = load("pause", scale, theme)
      local panel = elements(function(e) return e.kind == "sheet" end)[1].rect
      walk_down(game, "tab", { Save = true }, panel)
      inside(focused().rect, panel, "the last row")
      t.press("enter", 1 / 60)
      t.step(game, 0.1)
      t.expect(game.prefs.saved, "Enter pressed the last row")

      game = load("settings", scale, theme)
      panel = elements(function(e) return e.kind == "modal" end)[1].rect
      walk_down(game, "gamepad_dpad_down", { Apply = true }, panel)
      inside(focused().rect, panel, "the last button")
      t.press("gamepad_a", 1 / 60)
      t.step(game, 0.1)
      t.expect(game.prefs.saved, "A pressed the last button")
   end)
end)

-- Presses `key` once and lets the frame after it run; the label of the element then focused.
local function step_focus(game, key)
   t.press(key, 1 / 60)
   t.step(game, 0.2)
   local f = focused()
   return f and f.label
end

-- Every focusable row of each screen, in reading order, and the row of buttons it ends in.
local WALKS = {
   { screen = "pause", keys = "gamepad", rows = { "UI scale", "Mouse sensitivity", "Volume", "Music", "Fullscreen",
      "Subtitles", "Difficulty", "language", "Save" }, along = { "Save", "Quit to title" } },
   { screen = "settings", keys = "keyboard", rows = { "UI scale", "Mouse sensitivity", "Volume", "Music",
      "Fullscreen", "Subtitles", "Difficulty", "Apply" } },
}
local KEYS = {
   gamepad = { down = "gamepad_dpad_down", left = "gamepad_dpad_left", right = "gamepad_dpad_right" },
   keyboard = { down = "down", left = "left", right = "right" },
}

t.test("down walks every row of a settings sheet and modal in reading order, right and left along a row", function()
   each_look(function(scale, theme)
      for _, walk in ipairs(WALKS) do
         local game = load(walk.screen, scale, theme)
         local keys = KEYS[walk.keys]
         t.expect_eq(focused().label, walk.rows[1], walk.screen .. ": the first row has the focus")
         for i = 2, #walk.rows do
            t.expect_eq(step_focus(game, keys.down), walk.rows[i], walk.screen .. ": down from " .. walk.rows[i - 1])
         end
         t.expect_eq(step_focus(game, keys.down), walk.rows[1], walk.screen .. ": down from the last row wraps")
         if walk.along then
            t.focus(walk.along[1])
            t.step(game, 0.2)
            for i = 2, #walk.along do
               t.expect_eq(step_focus(game, keys.right), walk.along[i], "right from " .. walk.along[i - 1])
            end
            local last = walk.along[#walk.along]
            t.expect_eq(step_focus(game, keys.right), last, "right from the row's last button stays")
            for i = #walk.along - 1, 1, -1 do
               t.expect_eq(step_focus(game, keys.left), walk.along[i], "left from " .. walk.along[i + 1])
            end
         end
      end
   end)
end)
