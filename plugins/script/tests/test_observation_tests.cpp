// test_observation_tests.cpp: what a test file sees of the last stepped frame through quarlo.test: the
// 2D draw list, the 3D view (camera, lights, sprites and their visibility, environment, meshes, the wall
// parts in view), screen picks, the argument errors of the queries, and fresh tables on every call.
#include <gtest/gtest.h>

#include <string>

#include "character_files.h"
#include "ns/test/test_view3d.h"
#include "quarlo/sector/map.h"
#include "test_run.h"

namespace quarlo::script {
namespace {

// The game draws whatever the test file's global `scene` draws, every frame.
constexpr const char* kTestObservationGame = R"(local quarlo = require("quarlo")
local Game = {}
function Game.draw() if scene then scene(quarlo) end end
return Game
)";

// The test file's shared part: `frame(fn)` loads the game, steps one frame drawing fn and returns the game.
// `rooms(door, step)` is three sectors along x: room A (0..4), a door (4..5) whose ceiling is `door`,
// and room B (5..9) whose floor is `step`; y runs 0..4 and the ceilings are 3 m.
constexpr const char* kHeader = R"(local t = require("quarlo").test
local quarlo = require("quarlo")
local function frame(fn)
  scene = fn
  local g = t.load("game.lua")
  t.step(g, 1 / 60)
  return g
end
local function rooms(door, step, walls)
  return quarlo.map.build({sectors = {
    {points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, floor = 0, ceiling = 3},
    {points = {{4, 0}, {5, 0}, {5, 4}, {4, 4}}, floor = 0, ceiling = door},
    {points = {{5, 0}, {9, 0}, {9, 4}, {5, 4}}, floor = step or 0, ceiling = 3}}, walls = walls})
end
local function room()
  return quarlo.map.build({sectors = {{points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, floor = 0, ceiling = 3}}})
end
local W, H = quarlo.window.width(), quarlo.window.height()
local tex = quarlo.assets.texture("missing.png")
)";

// Runs `body` as the rest of a test file whose start is `kHeader`, so it can use `t`, `quarlo`,
// `frame`, `rooms`, `room`, `W`, `H` and `tex` as locals declared above it. The result is the
// runner's text, or a line starting with "start: " when the run never got going.
std::string results_of(const std::string& body) {
  // Only the game and the test file are handed to the run. The header's "missing.png" is not among
  // them, and the sprite cases depend on that: they expect the 16 x 16 placeholder, and no sprite
  // listed at all when `placeholder = false`. Adding such a file here would change those results.
  testing::TestRun run({{"game.lua", kTestObservationGame}, {"tests/t.lua", std::string(kHeader) + body}}, "tests/t.lua");
  run.run();
  // Returning the start error as the result puts its message into the failed comparison in
  // `run_cases`. All cases of a list share one Lua file, so an error that keeps the file from
  // starting concerns the whole list, not one case.
  if (run.runner().start_error) return "start: " + *run.runner().start_error;
  return run.results_text();
}

// One Lua test. The name does double duty: it titles the test in the generated file and is the
// text expected back in the results, so it has to read the same in both places.
struct Case {
  const char* name;
  // Adjacent C++ literals join with nothing between them, so each piece of a body ends in a
  // newline or relies on the Lua tokens staying apart. The text sits inside a function, which
  // keeps its locals away from the other cases.
  const char* body;  // the test function's body
};

// Builds one Lua file with a `t.test` per case and, in the same pass, the results text expected
// from it. Cases named "a" and "b" give "a: ok", a newline, then "b: ok". Cases share the file's
// globals and the header's locals, so what one changes there, such as `scene`, is still set when
// the next begins; each call of `frame` replaces `scene`.
void run_cases(std::initializer_list<Case> cases) {
  std::string body, want;
  for (const Case& c : cases) {
    // The name goes into a Lua long bracket, so quotes, backticks and backslashes in it need no
    // escaping. It must not contain two closing square brackets in a row, which would end the
    // string early.
    body += std::string("t.test([[") + c.name + "]], function()\n" + c.body + "\nend)\n";
    want += std::string(want.empty() ? "" : "\n") + c.name + ": ok";
  }
  // One comparison of the full text covers the number of tests, their order and their outcome. A
  // failing case shows up as its own differing line among the others.
  EXPECT_EQ(results_of(body), want);
}

TEST(TestObservationDrawn, EachCallAsPassedInItsKindsList) {
  // In the batch case the second `sprites` call has a good first item and a bad second one. The
  // count stays at 3, so a batch is listed whole or not at all, and `pcall` keeps the error from
  // ending the frame. In the camera case the third rectangle has no camera of its own, yet the
  // frame's `d.camera` still reports the last camera call, the one with zoom 0. The last case
  // writes into a returned table and expects the next call to be unaffected.
  run_cases({
      {"a frame that drew nothing",
       "frame(nil) local d = t.drawn()\n"
       "t.expect_eq(#d.rects + #d.circles + #d.sprites + #d.texts + #d.lines, 0) t.expect_eq(d.camera, nil)"},
      {"empty right after a load, before any step",
       "frame(function(q) q.draw.rect(1, 2, 3, 4, q.color.white) end) t.load('game.lua') t.expect_eq(#t.drawn().rects, 0)"},
      {"shapes that draw nothing are listed",
       "frame(function(q) q.draw.circle(5, 5, 0, q.color.white) q.draw.text('hi', 1, 1, {size = 0}) q.draw.line(1, 1, 1, 1, {width = 0}) end)\n"
       "local d = t.drawn() t.expect_eq(#d.circles .. #d.texts .. #d.lines, '111') t.expect_eq(d.lines[1].width, 0)"},
      {"the camera in force, the last camera call, screen after quarlo.draw.screen",
       "frame(function(q) q.draw.camera(100, 50, 2) q.draw.rect(1, 2, 3, 4, q.color.white) q.draw.camera(0, 0, 0)\n"
       "  q.draw.rect(5, 6, 7, 8, q.color.white) q.draw.screen() q.draw.rect(9, 9, 1, 1, q.color.white) end)\n"
       "local d = t.drawn() local a, b, c = d.rects[1], d.rects[2], d.rects[3]\n"
       "t.expect_eq(a.screen, false) t.expect_eq(a.camera.x .. ',' .. a.camera.y .. ',' .. a.camera.zoom, '100.0,50.0,2.0')\n"
       "t.expect_eq(b.camera.zoom, 0) t.expect_eq(c.screen, true) t.expect_eq(c.camera, nil)\n"
       "t.expect_eq(d.camera.zoom, 0) t.expect_eq(a.x .. ' ' .. a.w, '1.0 3.0')"},
      {"colours as read in single precision, packed bytes divided by 255",
       "frame(function(q) q.draw.rect(0, 0, 1, 1, q.color.rgba(0.1, 0.2, 0.3, 1)) q.draw.line(0, 0, 1, 1, {color = 0xFF800000}) end)\n"
       "local d = t.drawn() t.expect_eq(d.rects[1].color.r, 0.10000000149011612)\n"
       "t.expect_approx(d.lines[1].color.g, 128 / 255) t.expect_eq(d.lines[1].color.a, 0)"},
      {"sprites: the game's own handle, the 16 x 16 placeholder, cells only when given",
       "frame(function(q) q.draw.sprite(tex, 3, 4) q.draw.sprite(tex, 0, 0, {cells = 4, w = 8, h = 9})\n"
       "  q.draw.sprite(tex, 0, 0, {placeholder = false}) end)\n"
       "local s = t.drawn().sprites t.expect_eq(#s, 2) t.expect(rawequal(s[1].texture, tex), 'the same handle')\n"
       "t.expect_eq(s[1].w .. 'x' .. s[1].h, '16.0x16.0') t.expect_eq(s[1].cell, nil) t.expect_eq(s[2].cell, 0)\n"
       "t.expect_eq(s[2].w, 8) t.expect_eq(s[1].rotation, 0)"},
      {"batches: one entry per item in item order; a wrong item lists none",
       "frame(function(q) q.draw.sprites(tex, {{x = 1, y = 0}, {x = 2, y = 0}, {x = 3, y = 0}})\n"
       "  q.draw.lines({{x1 = 1, y1 = 2, x2 = 3, y2 = 4}, {x1 = 5, y1 = 6, x2 = 7, y2 = 8}}, {width = 3})\n"
       "  pcall(q.draw.sprites, tex, {{x = 1, y = 0}, {x = 'no', y = 0}}) end)\n"
       "local d = t.drawn() t.expect_eq(#d.sprites, 3) t.expect_eq(d.sprites[3].x, 3) t.expect_eq(#d.lines, 2)\n"
       "t.expect_eq(d.lines[2].x .. ',' .. d.lines[2].y .. ',' .. d.lines[2].x2, '5.0,6.0,7.0') t.expect_eq(d.lines[2].width, 3)"},
      {"a text in the first frame, while the font is still on its way",
       "frame(function(q) q.draw.text('Score 3', 10, 20) end) local x = t.drawn().texts[1]\n"
       "t.expect_eq(x.text, 'Score 3') t.expect_eq(x.size, 16) t.expect_eq(x.color.r, 1)"},
      {"fresh tables on every call",
       "frame(function(q) q.draw.rect(1, 2, 3, 4, q.color.white) end) local d = t.drawn() d.rects[1].x = 99 d.rects[2] = {}\n"
       "t.expect_eq(t.drawn().rects[1].x, 1) t.expect_eq(#t.drawn().rects, 1) t.expect(t.drawn() ~= t.drawn())"},
  });
}

// The button must appear to `t.find` but leave no trace in the draw lists. The game's own
// rectangle is there as a control: it shows that the lists were filled for this frame, so the
// zeros for texts and sprites mean something.
TEST(TestObservationDrawn, UiDrawsAreNotListed) {
  // This game needs a `ui` callback next to `draw`, which the shared game lacks, so the test
  // supplies its own pair of files and does not go through `run_cases`.
  const char* game = R"(local quarlo = require("quarlo")
return {ui = function() quarlo.ui.button("Play") end, draw = function() quarlo.draw.rect(0, 0, 1, 1, quarlo.color.white) end}
)";
  // The expected "100" is three counts side by side, not a hundred: one rectangle, no texts, no
  // sprites.
  const char* tests = R"(local t = require("quarlo").test
t.test("ui", function()
  local g = t.load("game.lua") t.step(g, 1 / 60)
  local d = t.drawn()
  t.expect_eq(#d.rects .. #d.texts .. #d.sprites, "100")
  t.expect_eq(t.find("Play").kind, "button")
end)
)";
  testing::TestRun run({{"game.lua", game}, {"tests/t.lua", tests}}, "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "ui: ok");
}

// With no yaw the camera looks along +x, so distances can be read off the maps: from x = 1 to the
// wall at x = 4 is 3 m. In the 1500 m room the end wall is 1499 m away from x = 1 and gives
// 'none', but 900 m away from x = 600 and is hit. Without a 3D camera `pick` returns nil, whereas
// a ray that meets nothing returns a table of kind 'none'. A `back` of 0 marks a one-sided wall,
// as sectors count from 1 in Lua.
TEST(TestObservationPick, NearestHitAlongTheRay) {
  // The off-centre cases work by similar triangles. W * 0.625 lies a quarter of the half width
  // right of the centre, so over 3 m the ray drifts 3 * 0.25 * tan(fov / 2) * W / H towards -y;
  // `fov` is vertical, hence the aspect factor. In the corner case `k` is the size in view units
  // of 1 m at 1 m distance, so a sprite 2 m wide seen from 2 m reaches k / 2 from the centre, and
  // 0.99 of that is just inside. Both resize cases put the window back to W and H for the cases
  // after them.
  run_cases({
      {"no 3D camera: nil",
       "frame(function(q) q.draw.rect(0, 0, 1, 1, q.color.white) end) t.expect_eq(t.pick(W / 2, H / 2), nil)"},
      {"a one-sided wall 3 m ahead",
       "local m = room() frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 1.5}) q.draw3d.world(m) end)\n"
       "local p = t.pick(W / 2, H / 2) t.expect_eq(p.kind, 'wall') t.expect_eq(p.distance, 3)\n"
       "t.expect_eq(p.part, 'middle') t.expect_eq(p.line.back, 0) t.expect_eq(p.sector, 1)"},
      {"the riser of a higher floor across a portal is its lower part",
       "local m = quarlo.map.build({sectors = {{points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, floor = 0, ceiling = 3},\n"
       "  {points = {{4, 0}, {8, 0}, {8, 4}, {4, 4}}, floor = 1, ceiling = 3}}})\n"
       "frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 0.5}) q.draw3d.world(m) end)\n"
       "local p = t.pick(W / 2, H / 2) t.expect_eq(p.kind .. ' ' .. p.part, 'wall lower') t.expect_approx(p.distance, 3, 1e-5)\n"
       "t.expect_eq(p.line.sector .. '>' .. p.line.back, '1>2')"},
      {"a hit exactly on an opening's edge is middle, just past it lower or upper",
       "local m = quarlo.map.build({sectors = {{points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, floor = 0, ceiling = 3},\n"
       "  {points = {{4, 0}, {8, 0}, {8, 4}, {4, 4}}, floor = 1, ceiling = 2}}, walls = {{sector = 1, edge = 2, opaque = true}}})\n"
       "local parts = {}\n"
       "for _, z in ipairs({0.5, 1, 1.5, 2, 2.5}) do\n"
       "  frame(function(q) q.draw3d.camera({x = 1, y = 2, z = z}) q.draw3d.world(m) end)\n"
       "  parts[#parts + 1] = t.pick(W / 2, H / 2).part\n"
       "end\n"
       "t.expect_eq(table.concat(parts, ' '), 'lower middle middle middle upper')"},
      {"a billboard strictly nearer than the wall wins, one as far does not",
       "local m = room()\n"
       "frame(function(q) q.draw3d.camera({x = 3, y = 2, z = 1.5}) q.draw3d.world(m)\n"
       "  q.draw3d.sprite(tex, 3.5, 2, 0, {w = 1, h = 2}) end)\n"
       "local p = t.pick(W / 2, H / 2) t.expect_eq(p.kind .. p.sprite, 'sprite1') t.expect_eq(p.distance, 0.5)\n"
       "frame(function(q) q.draw3d.camera({x = 3, y = 2, z = 1.5}) q.draw3d.world(m)\n"
       "  q.draw3d.sprite(tex, 4, 2, 0, {w = 1, h = 2}) end)\n"
       "t.expect_eq(t.pick(W / 2, H / 2).kind, 'wall')"},
      {"the whole quad counts, its corner too, and the later sprite of two at one distance loses",
       "frame(function(q) q.draw3d.camera({x = 0, y = 0, z = 1}) q.draw3d.sprite(tex, 2, 0, 0, {w = 2, h = 2})\n"
       "  q.draw3d.sprite(tex, 2, 0, 0, {w = 2, h = 2}) end)\n"
       "local s = t.draw3d().sprites[1] local p = t.pick(W / 2, H / 2) t.expect_eq(p.sprite, 1)\n"
       "local c = t.pick(s.screen_x - 0.99 * (s.screen_x - 0), H / 2) t.expect_eq(c.kind, 'none')\n"
       "local cam = t.draw3d().camera local k = H / 2 / math.tan(cam.fov / 2)\n"
       "local corner = t.pick(W / 2 + 0.99 * k / 2, H / 2 + 0.99 * k / 2) t.expect_eq(corner.kind, 'sprite')"},
      {"looking along a quad's plane never hits it",
       "frame(function(q) q.draw3d.camera({x = 0, y = 0, z = 0, pitch = math.pi / 2}) q.draw3d.sprite(tex, 0, 0, 1) end)\n"
       "t.expect_eq(t.pick(W / 2, H / 2).kind, 'none')"},
      {"nothing within 1000 m gives none",
       "local m = quarlo.map.build({sectors = {{points = {{0, 0}, {1500, 0}, {1500, 4}, {0, 4}}, floor = 0, ceiling = 3}}})\n"
       "frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 1.5}) q.draw3d.world(m) end)\n"
       "local p = t.pick(W / 2, H / 2) t.expect_eq(p.kind, 'none') t.expect_eq(p.distance, nil)\n"
       "frame(function(q) q.draw3d.camera({x = 600, y = 2, z = 1.5}) q.draw3d.world(m) end)\n"
       "t.expect_approx(t.pick(W / 2, H / 2).distance, 900, 1e-3)"},
      {"an off-centre point turns the ray by the view's tangent and aspect, in logical units at any window size",
       "local m = room() t.resize(2 * W, 2 * H)\n"
       "frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 1.5}) q.draw3d.world(m) end)\n"
       "local fov = t.draw3d().camera.fov local p = t.pick(W * 0.625, H / 2)\n"
       "t.expect_approx(p.x, 4, 1e-6) t.expect_approx(p.y, 2 - 3 * 0.25 * math.tan(fov / 2) * W / H, 1e-5) t.expect_approx(p.z, 1.5, 1e-5)\n"
       "t.expect_eq(t.pick(W / 2, H / 2).distance, 3) t.resize(W, H)"},
      {"in a window taller than the view, the 3D view is the view's rectangle between the bars",
       "local m = room() t.resize(W, 2 * H)\n"
       "frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 1.5}) q.draw3d.world(m) end)\n"
       "local fov = t.draw3d().camera.fov local p = t.pick(W / 2, H * 0.625)\n"
       "t.expect_approx(p.x, 4, 1e-6) t.expect_approx(p.y, 2, 1e-5) t.expect_approx(p.z, 1.5 - 3 * 0.25 * math.tan(fov / 2), 1e-5)\n"
       "t.resize(W, H)"},
      {"floor and ceiling below and above the centre",
       "local m = rooms(3) frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 1.5}) q.draw3d.world(m) end)\n"
       "t.expect_eq(t.pick(W / 2, H - 1).kind .. ' ' .. t.pick(W / 2, 1).kind, 'floor ceiling')"},
  });
}

// In the door case a ceiling of 0 closes the middle sector, so only room A's walls are listed: two
// one-sided sides and the upper part above the door. Its fourth edge, at x = 0, is behind the
// camera at x = 1 and is absent. With the door at 2 m the upper part remains, because 2 is still
// below A's 3 m ceiling, and the door's side wall, room B's far wall and the sprite at x = 7 come
// into view.
TEST(TestObservationDraw3d, TheViewAsTheCameraSeesIt) {
  // Light and fog colours are compared with a tolerance because they are converted and turned back
  // to sRGB, and a light's alpha reads 1 even though 0.2 was passed. A sprite's z is its foot: at
  // z = 0.5 and 1 m tall its middle is at z = 1, level with the camera, which puts it at H / 2.
  // The eight-view sprite starts at cell 8, and half a turn is four views, giving 12. A decal's
  // normal is reported unnormalised, so nz stays 2.0.
  run_cases({
      {"no camera: sprites invisible and unplaced, no walls, the rest reported",
       "local m = rooms(3) frame(function(q) q.draw3d.world(m) q.draw3d.sprite(tex, 1, 1, 0) q.draw3d.light({x = 1, y = 1, z = 2}) end)\n"
       "local v = t.draw3d() t.expect_eq(v.camera, nil) t.expect_eq(v.sprites[1].visible, false)\n"
       "t.expect_eq(v.sprites[1].screen_x, nil) t.expect_eq(#v.walls, 0) t.expect_eq(#v.lights .. #v.meshes, '11')"},
      {"a camera without fov reports the default, and no light no `light`",
       "frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 3}) end) local v = t.draw3d()\n"
       "t.expect_eq(v.camera.fov, 1.29154372215271) t.expect_eq(v.camera.z, 3) t.expect_eq(#v.lights, 0) t.expect_eq(v.light, nil)"},
      {"lights back in sRGB, alpha 1, light is the first entry",
       "frame(function(q) q.draw3d.camera({x = 0, y = 0, z = 0}) q.draw3d.light({x = 1, y = 2, z = 3, color = quarlo.color.rgba(1, 0.5, 0, 0.2), radius = 4})\n"
       "  q.draw3d.light({x = 5, y = 5, z = 5}) end)\n"
       "local v = t.draw3d() t.expect(rawequal(v.light, v.lights[1])) t.expect_approx(v.light.color.g, 0.5, 1e-4)\n"
       "t.expect_eq(v.light.color.a, 1) t.expect_eq(v.light.radius, 4) t.expect_eq(v.light.direction, nil) t.expect_eq(v.light.cone, nil)"},
      {"the default environment",
       "frame(nil) local e = t.draw3d().environment t.expect_eq(e.sky, false) t.expect_eq(e.fog.density, 0)\n"
       "t.expect_eq(e.fog.color.r + e.fog.color.g + e.fog.color.b, 0) t.expect_eq(e.fog.color.a, 1)\n"
       "t.expect_eq(e.fog_mode, 'exp') t.expect_eq(e.exposure, 1)"},
      {"an environment call: fog in sRGB, the duru mode, the exposure",
       "frame(function(q) q.draw3d.environment({fog = {color = quarlo.color.rgb(0.5, 0.25, 1), density = 0.25}, fog_mode = 'duru', exposure = 2}) end)\n"
       "local e = t.draw3d().environment t.expect_approx(e.fog.color.g, 0.25, 1e-4) t.expect_eq(e.fog.density, 0.25)\n"
       "t.expect_eq(e.fog_mode .. e.exposure, 'duru2.0')"},
      {"a map drawn twice: two meshes with the map's triangles, its walls once",
       "local m = rooms(3) frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 1.5}) q.draw3d.world(m) q.draw3d.world(m) end)\n"
       "local v = t.draw3d() t.expect_eq(#v.meshes, 2) t.expect_eq(v.meshes[2].triangles, m:triangles())\n"
       "local once = {} for _, w in ipairs(v.walls) do local k = w.sector .. ':' .. w.edge .. w.part t.expect(not once[k], k) once[k] = true end"},
      {"a prop before its upload answered, with its triangles and defaults",
       "local box = quarlo.mesh.box() frame(function(q) q.draw3d.mesh(box, 1, 2, 3, {yaw = 0.5}) end)\n"
       "local p = t.draw3d().props[1] t.expect_eq(p.triangles, box:triangles()) t.expect_eq(p.scale .. ' ' .. tostring(p.view), '1.0 false')\n"
       "t.expect_eq(p.yaw, 0.5) t.expect_eq(p.z, 3)"},
      {"a sprite: defaults filled in, tint alpha unconverted, cell and screen position",
       "frame(function(q) q.draw3d.camera({x = 0, y = 0, z = 1}) q.draw3d.sprite(tex, 4, 0, 0.5, {tint = quarlo.color.rgba(1, 1, 1, 0.25), cells = 4, cell = 2}) end)\n"
       "local s = t.draw3d().sprites[1] t.expect_eq(s.tint.a, 0.25) t.expect_eq(s.w .. 'x' .. s.h, '1.0x1.0')\n"
       "t.expect_eq(s.cell, 2) t.expect_eq(s.rotations, 1) t.expect(s.visible) t.expect_approx(s.screen_x, W / 2, 1e-3)\n"
       "t.expect_approx(s.screen_y, H / 2, 1e-3)"},
      {"an 8-view sprite shows its base cell from the front and base + 4 from behind",
       "local function seen_from(x) frame(function(q) q.draw3d.camera({x = x, y = 0, z = 1, yaw = x > 0 and math.pi or 0})\n"
       "  q.draw3d.sprite(tex, 0, 0, 0, {cells = 4, cell = 8, rotations = 8, angle = 0}) end) return t.draw3d().sprites[1].cell end\n"
       "t.expect_eq(seen_from(3), 8) t.expect_eq(seen_from(-3), 12)"},
      {"a sprite behind the camera has no screen position and is not visible",
       "frame(function(q) q.draw3d.camera({x = 0, y = 0, z = 1}) q.draw3d.sprite(tex, -3, 0, 0) end)\n"
       "local s = t.draw3d().sprites[1] t.expect_eq(s.visible, false) t.expect_eq(s.screen_x, nil)"},
      {"a shut door stops the flood and hides what is behind it; opened, both show",
       "local function view(door) local m = rooms(door) frame(function(q) q.draw3d.camera({x = 1, y = 2, z = 1.5}) q.draw3d.world(m)\n"
       "  q.draw3d.sprite(tex, 7, 2, 0) end) local v = t.draw3d() local parts = {}\n"
       "  for _, w in ipairs(v.walls) do parts[#parts + 1] = w.sector .. '/' .. w.edge .. '/' .. w.back .. w.part end\n"
       "  table.sort(parts) return table.concat(parts, ' '), v.sprites[1].visible end\n"
       "local shut, seen = view(0) t.expect_eq(shut, '1/1/0middle 1/2/2upper 1/3/0middle') t.expect_eq(seen, false)\n"
       "local open, seen2 = view(2) t.expect(open:find('3/2/0middle', 1, true), open) t.expect(open:find('1/2/2upper', 1, true), open)\n"
       "t.expect(open:find('2/1/0middle', 1, true), open) t.expect_eq(seen2, true)"},
      {"decals in call order with the normal as passed, the cell and the tint's alpha",
       "frame(function(q) q.draw3d.decal(tex, 1, 2, 0, 0, 0, 2, {w = 0.5, cells = 2, cell = 3, tint = quarlo.color.rgba(1, 0, 0, 0.5)})\n"
       "  q.draw3d.decal(tex, 4, 0, 1, -1, 0, 0) end)\n"
       "local d = t.draw3d().decals t.expect_eq(#d, 2) t.expect_eq(d[1].nz .. ' ' .. d[1].cell .. ' ' .. d[1].w, '2.0 3 0.5')\n"
       "t.expect_approx(d[1].tint.r, 1, 1e-6) t.expect_eq(d[1].tint.g .. ' ' .. d[1].tint.a, '0.0 0.5') t.expect_eq(d[2].nx, -1)"},
      {"fresh tables on every call",
       "frame(function(q) q.draw3d.camera({x = 0, y = 0, z = 1}) q.draw3d.sprite(tex, 4, 0, 0) end)\n"
       "local v = t.draw3d() v.sprites[1].x = 99 v.camera.x = 5 t.expect_eq(t.draw3d().sprites[1].x, 4) t.expect_eq(t.draw3d().camera.x, 0)"},
  });
}

// A model is listed from its first call, before the renderer answered its upload, with the state its
// animator plays ("" before any play) and whether the call posed it.
TEST(TestObservationDraw3d, ModelsWithTheirAnimatorsState) {
  // The test file assigns the global `scene` itself instead of using `frame`, since the model and
  // its two animators have to exist before the step. One model with two animators shows that the
  // state belongs to the animator: `walking` reports "walk", while `idle` was never played and
  // leaves nothing before the "|".
  const char* tests = R"(local t = require("quarlo").test
local quarlo = require("quarlo")
t.test("models", function()
  local m = quarlo.model.load("hero.glb")
  local walking, idle = m:animator(), m:animator()
  walking:play("walk")
  scene = function(q) q.draw3d.camera({x = 0, y = 0, z = 1}) q.draw3d.model(m, walking, 2, 0, 0, {yaw = 1})
    q.draw3d.model(m, idle, 3, 1, 0, {scale = 2, view = true}) end
  local g = t.load("game.lua")
  t.step(g, 1 / 60)
  local a, b = t.draw3d().models[1], t.draw3d().models[2]
  t.expect_eq(a.state .. " " .. a.x .. " " .. a.yaw .. " " .. tostring(a.posed), "walk 2.0 1.0 true")
  t.expect_eq(a.triangles, m:triangles())
  t.expect_eq(b.state .. "|" .. b.scale .. " " .. tostring(b.view), "|2.0 true")
end)
)";
  // The model's bytes are passed as text under the name the script loads, so the run needs no file
  // on disk for it.
  testing::TestRun run({{"game.lua", kTestObservationGame}, {"hero.glb", testing::text_of(testing::character_files().glb)}, {"tests/t.lua", tests}},
                       "tests/t.lua");
  run.run();
  EXPECT_EQ(run.results_text(), "models: ok");
}

// The parts of the portal from room A (x 0..4) into room B (x 4..8) as A sees them, and of A's
// one-sided south wall.
TEST(TestObservationView, WallPartsOfALine) {
  // A's floor and ceiling are fixed at 0 and 3, so each row describes only how B differs, plus the
  // sky flags and whether the portal gets a wall entry.
  struct Case {
    const char* name;
    double floor_b, ceiling_b;
    bool sky_a, sky_b, styled;
    // Parts are expected in the fixed order lower, middle, upper. An empty string means that the
    // line contributes nothing to draw.
    const char* want;  // the portal's parts joined by " "
  } cases[] = {
      {"equal heights: no part at all", 0, 3, false, false, false, ""},
      {"a higher floor across", 1, 3, false, false, false, "lower"},
      {"a lower ceiling across", 0, 2, false, false, false, "upper"},
      {"a lower ceiling between two skies", 0, 2, true, true, false, ""},
      {"a lower ceiling beside one sky", 0, 2, true, false, false, "upper"},
      {"a style on the portal", 0, 3, false, false, true, "middle"},
      {"every part, in order", 1, 2, false, false, true, "lower middle upper"},
  };
  for (const Case& c : cases) {
    // The two expectations below serve every row, so the trace is what tells a failure's row
    // apart.
    SCOPED_TRACE(c.name);
    sector::MapDef def;
    sector::SectorDef a, b;
    // Edge n runs from point n to the next one. Edge 0 is therefore the south side at y = 0, and
    // edge 1 the side at x = 4, whose two end points B repeats; that shared side is the portal
    // under test.
    a.points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    a.ceiling = 3;
    a.sky = c.sky_a;
    b.points = {{4, 0}, {8, 0}, {8, 4}, {4, 4}};
    b.floor = c.floor_b;
    b.ceiling = c.ceiling_b;
    b.sky = c.sky_b;
    def.sectors = {a, b};
    // Indices count from 0 here, unlike in the Lua maps, where the same wall is sector 1, edge 2.
    // An entry with no other field set is already enough to give the portal a middle part.
    if (c.styled) def.walls.push_back(sector::WallDef{.sector = 0, .edge = 1});
    sector::SectorMap map = sector::SectorMap::create(def);
    std::string portal, south;
    // The lines are searched by sector, neighbour and edge instead of by a fixed index, so the
    // test does not depend on the order in which the map stores them.
    for (size_t i = 0; i < map.lines().size(); ++i) {
      const sector::SectorLine& l = map.lines()[i];
      std::string joined;
      for (std::string_view p : wall_parts_of_line(map, i)) joined += (joined.empty() ? "" : " ") + std::string(p);
      // Both conditions matter: the portal has to be taken from A's side, because a floor that is
      // higher across the line makes a lower part only for the sector looking up at it.
      if (l.sector == 0 && l.back == size_t{1}) portal = joined;
      if (l.sector == 0 && l.edge == 0) south = joined;
    }
    EXPECT_EQ(portal, c.want);
    // The south wall has nothing behind it, so it is one middle part from floor to ceiling in
    // every row, whatever B's heights, the skies or the portal's style are.
    EXPECT_EQ(south, "middle");
  }
}

// The whole message is compared, so any position prefix put in front of it would fail the case.
// Types are checked strictly: `find(5)` is refused although Lua often turns numbers into strings,
// and a left-out argument is reported as nil.
TEST(TestObservationQueries, ArgumentAndLookupMessages) {
  // The first five cases never call `frame`, so the argument check has to come before any need for
  // a loaded game. The last one steps a frame that draws nothing, which gives the lookup a frame
  // to search and explains the empty list after "interactive:".
  run_cases({
      {"pick with a string x",
       "local ok, e = pcall(t.pick, 'a', 1) t.expect_eq(e, 'quarlo.test.pick: argument 1 (x) expected number, got string')"},
      {"pick without y",
       "local ok, e = pcall(t.pick, 1) t.expect_eq(e, 'quarlo.test.pick: argument 2 (y) expected number, got nil')"},
      {"find of a number", "local ok, e = pcall(t.find, 5) t.expect_eq(e, 'quarlo.test.find: argument 1 (label) expected string, got number')"},
      {"click of nil", "local ok, e = pcall(t.click) t.expect_eq(e, 'quarlo.test.click: argument 1 (label) expected string, got nil')"},
      {"focus of a table", "local ok, e = pcall(t.focus, {}) t.expect_eq(e, 'quarlo.test.focus: argument 1 (label) expected string, got table')"},
      {"find with no element",
       "frame(nil) local ok, e = pcall(t.find, 'Start')\n"
       "t.expect_eq(e, 'quarlo.test.find: argument 1 (label) no ui element labelled \"Start\" in the last frame (interactive: )')"},
  });
}

}  // namespace
}  // namespace quarlo::script
