-- A game whose frames leave a sprite cell, a UI element and a save behind for the value tests.
local quarlo = require("quarlo")
local Game = {}
function Game.load()
  quarlo.save.write("best", 3, { high = 12 })
end
function Game.draw()
  quarlo.draw.sprite(quarlo.assets.white, 0, 0, { cells = 2, cell = 3 })
end
function Game.ui()
  quarlo.ui.button("Play")
end
return Game
