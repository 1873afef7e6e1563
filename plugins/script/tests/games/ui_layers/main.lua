-- A fleet screen as a player meets it with keys, a gamepad and the pointer: a menu of actions, a
-- route list over the button beneath it, a name box, a size picker, a "Saving" notice with nothing to
-- focus, a rename dialog, a sell dialog holding a price list, a pause sheet, and a notice pinned over it all. The UI
-- scale and theme come from the project's [game] table (a test sets them); everything the player did
-- is counted in the global S, which the tests read.
local quarlo = require("quarlo")
local ui = quarlo.ui

local Game = {}

S = {}

local function count(what)
   S.presses[what] = (S.presses[what] or 0) + 1
end

function Game.load()
   local config = quarlo.app.config()
   quarlo.window.set_ui_scale(config.scale or 1)
   ui.theme(config.theme or "slate")
   quarlo.input.bind("rename_hotkey", "n")
   S = {
      presses = {},
      hotkeys = 0,
      frames = 0,
      route = "North",
      price = "Fair",
      size = "M",
      ship = { name = "Kestrel" },
      saving = false,
      saving_for = 0,
      rename = false,
      sell = false,
      sale = false,
      paused = false,  -- the pause sheet shows
      note = false,  -- the notice is shown (and called every frame, dismissed or not)
      dismissed = false,
      score_label = "",
   }
end

function Game.update(dt)
   if quarlo.input.pressed("rename_hotkey") then S.hotkeys = S.hotkeys + 1 end
   if S.saving then
      S.saving_for = S.saving_for + dt
      if S.saving_for > 0.5 then S.saving = false end
   end
end

function Game.ui()
   S.frames = S.frames + 1
   S.score_label = "Score " .. S.frames  -- a new label every frame, one identity
   ui.row({ inset = 1, gap = 2, align = "start" }, function()
      ui.menu("actions", { width = 22 }, function()
         if ui.button("Save", { wide = true }) then
            count("Save")
            S.saving, S.saving_for = true, 0
         end
         if ui.button("Rename", { wide = true }) then count("Rename") S.rename = true end
         if ui.button(S.score_label, { wide = true, key = "score" }) then count("score") end
         if ui.button("Sell", { wide = true }) then count("Sell") S.sell = true end
      end)
      ui.column({ width = 26, gap = 1 }, function()
         ui.dropdown(S, "route", { "North", "South", "East" })
         if ui.button("Sell ship", { wide = true }) then count("Sell ship") S.sale = true end
         ui.input(S.ship, "name", { label = "Name" })
         ui.segmented(S, "size", { label = "Size", options = { "S", "M", "L" } })
      end)
   end)
   ui.modal(S, "saving", { title = "Saving" }, function() ui.text("Please wait") end)
   ui.modal(S, "rename", { title = "Rename" }, function()
      ui.input(S.ship, "name", { label = "New name" })
      if ui.button("OK") then count("OK") S.rename = false end
   end)
   ui.modal(S, "sell", { title = "Sell the ship?" }, function()
      ui.menu("ask", function()
         ui.dropdown(S, "price", { "Low", "Fair", "High" })
         if ui.menu_item("Yes") then count("Yes") S.sell = false end
         if ui.menu_item("No", { primary = true }) then S.sell = false end
      end)
   end)
   if S.paused then
      ui.sheet(function()
         ui.menu("pause", function()
            if ui.menu_item("Options") then count("Options") end
            if ui.menu_item("Resume", { primary = true }) then count("Resume") S.paused = false end
         end)
      end)
   end
   ui.hud("top_right", function()
      if S.note then S.dismissed = ui.notification("Market closed", { key = "market" }) end
   end)
end

return Game
