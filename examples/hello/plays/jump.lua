-- A play file for the example: `quarlo-test --play=examples/hello/plays/jump.lua examples/hello`.
-- Jumps at frame 10 (space held a tenth of a second), again with the gamepad's A button, then quits.
return function(t, frame)
  if frame == 10 then t.press("space", 0.1) end
  if frame == 40 then t.press("gamepad_a", 0) end
  if frame == 60 then t.press("escape", 0) end
end
