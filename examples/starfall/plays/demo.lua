-- A short round of Starfall for `quarlo-test --play=examples/starfall/plays/demo.lua examples/starfall`
-- (or a recording through quarlo-host-run): Play from the title, sway the basket, pause and resume,
-- then back to the title and quit.
return function(t, frame)
  if frame == 30 then t.click("Play") end
  if frame >= 60 and frame < 400 and frame % 60 == 0 then
    t.press((frame // 60) % 2 == 0 and "right" or "left", 0.6)
  end
  if frame == 420 then t.press("escape", 0) end
  if frame == 480 then t.click("Resume") end
  if frame == 540 then t.press("escape", 0) end
  if frame == 570 then t.click("Quit to title") end
  if frame == 600 then t.click("Quit") end
end
