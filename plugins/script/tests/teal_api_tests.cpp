// The namespaces' declarations: Teal games using every call of the system and the content namespaces check,
// misuse is a check error that names the game's line.
#include <gtest/gtest.h>

#include "game_dir.h"
#include "teal_check.h"

namespace quarlo::script {
namespace {

using testing::check_teal_main;
using testing::GameDir;

// Each result goes into a local with a written type, or into an expression that needs that type,
// so a changed declaration fails the check even if the call itself still exists. The raw string
// matters: the \0 escapes reach Teal as text, where Teal turns them into bytes. In an ordinary C++
// literal they would be NUL characters and would end the source early for code reading it as a C
// string. The 1 by 1 texture gets four bytes of pixel data.
const char* kTealGame = R"(local quarlo = require("quarlo")

local record Save
   high: integer
   names: {string}
end

local record Score
   n: integer
end

local Game: quarlo.Game = {}
local tex: quarlo.Texture
local snd: quarlo.Sound
local best: Save

function Game.load()
   quarlo.input.bind("jump", "space", "gamepad_a")
   quarlo.input.rebind("left", "a")
   quarlo.input.unbind("left")
   quarlo.input.capture_mouse(false, { escape = true })
   tex = quarlo.assets.texture("a.png")
   snd = quarlo.assets.sound("a.wav")
   local gen: quarlo.Texture = quarlo.assets.texture_from_pixels(1, 1, "\0\0\0\255", { filter = "linear" })
   local ok: boolean = quarlo.assets.ready() and quarlo.assets.ready(tex) and quarlo.assets.ready(snd)
   local _s: quarlo.Sound = quarlo.assets.sound_from_samples(8000, 1, "\0\0")
   best = quarlo.save.read("best", 1, { high = 0, names = {} } as Save)
   quarlo.save.write("best", 1, best)
   for _, info in ipairs(quarlo.save.list()) do
      quarlo.log.info(info.name .. " v" .. tostring(info.version) .. " " .. tostring(info.bytes))
   end
   local when: number = quarlo.save.modified("best")
   local gone: boolean = quarlo.save.delete("old") or quarlo.save.exists("best")
   quarlo.events.subscribe("script.score", function(p: Score) best.high = p.n end)
   quarlo.events.publish("script.score", { n = 3 } as Score)
   quarlo.events.publish("script.ping")
   local cfg: {string:any} = quarlo.app.config()
   local home: string = quarlo.app.env("HOME")
   quarlo.window.set_max_fps(60)
   quarlo.window.set_vsync(true)
   quarlo.window.set_fullscreen(false)
   quarlo.window.set_ui_scale(1.0)
   quarlo.window.title("Teal")
   quarlo.log.warn(tostring(ok) .. tostring(gen) .. tostring(cfg) .. tostring(home) .. tostring(when) .. tostring(gone))
end

function Game.input(e: quarlo.InputEvent)
   if e.kind == "key" and e.down then quarlo.log.info(e.key .. " " .. e.id .. " " .. e.x) end
end

function Game.update(dt: number)
   local x: number = quarlo.input.axis("left", "right")
   if quarlo.input.pressed("jump") or quarlo.input.down("jump") or quarlo.input.released("jump") then x = x + 1 end
   local m: quarlo.Vec2 = quarlo.input.mouse_delta()
   local s: quarlo.Vec2 = quarlo.input.stick("left", 1)
   local w: number = quarlo.input.wheel()
   local p: quarlo.Pointer = quarlo.input.pointer()
   for _, q in ipairs(quarlo.input.pointers()) do if q.over_ui then x = x + q.x end end
   for _, g in ipairs(quarlo.input.gamepads()) do if g.connected then quarlo.input.rumble(g.id, 0.5, 0.1) end end
   local dev: string = quarlo.input.last_device()
   local cap: boolean = quarlo.input.mouse_captured()
   local t: number = quarlo.time.now() + quarlo.time.dt() + quarlo.time.alpha() + quarlo.time.clock() + quarlo.time.unix() + dt
   local f: integer = quarlo.time.frame()
   local size: number = quarlo.window.width() + quarlo.window.height() + quarlo.window.ui_user_scale()
   local modes: string = quarlo.window.world_scale() .. quarlo.window.ui_scale() .. dev
   local flags: boolean = quarlo.window.focused() and quarlo.window.pause_when_unfocused() and quarlo.window.fullscreen()
      and quarlo.window.vsync() and cap
   local fps: integer = quarlo.window.max_fps()
   if f > 100000 and flags then quarlo.app.quit() end
   quarlo.log.error(tostring(x + m.x + s.y + w + p.x + t + size + fps) .. modes)
end

return Game
)";

TEST(TealDeclarations, AGameUsingTheSystemNamespacesChecks) {
  GameDir dir;
  // An empty list means that the checker had no complaint. Comparing the whole list, not just its
  // size, makes a failure print the messages themselves.
  EXPECT_EQ(check_teal_main(dir, kTealGame), std::vector<std::string>{});
}

// The counterpart of the case above: declarations that were too loose, with any in place of a real
// type for instance, would pass that one and fail here.
TEST(TealDeclarations, MisuseIsACheckError) {
  // Each row should be wrong in one respect only, so that the error can come from nothing else.
  // Texture and Sound are tried in both directions, since a declaration that made them
  // interchangeable would accept either. The set_title row relies on the call being named title,
  // as the game above uses it.
  const testing::MisuseCase cases[] = {
      {"a sound where a texture is declared", "local t: quarlo.Texture = quarlo.assets.sound('x.wav')"},
      {"a texture where a sound is declared", "local s: quarlo.Sound = quarlo.assets.white"},
      {"a number for an action", "local b: boolean = quarlo.input.down(1 > 0)"},
      {"a missing argument", "quarlo.save.write('x', 1)"},
      {"a wrong result type", "local n: string = quarlo.time.frame()"},
      {"an unknown field", "quarlo.window.set_title('x')"},
      {"a handler of the wrong shape", "quarlo.events.subscribe('script.x', 5)"},
  };
  // One call covers the whole table, so a new row needs no code of its own.
  testing::expect_check_errors_at_their_line(cases);
}

// The content namespaces: a game building a prop and animating a character.
const char* kContentGame = R"(local quarlo = require("quarlo")

local Game: quarlo.Game = {}
local gun: quarlo.Mesh
local hero: quarlo.Model
local anim: quarlo.Animator

function Game.load()
   local opts: quarlo.ShapeOpts = { w = 0.1, d = 0.1, h = 0.3, scale = 0.5 }
   local receiver = quarlo.mesh.box(opts)
   local barrel = quarlo.mesh.cylinder({ radius = 0.02, h = 0.5, sides = 12 })
   local grip = quarlo.mesh.extrude({ { 0, 0 }, { 0.05, 0 }, { 0.04, 0.1 } }, { h = 0.03 })
   local knob = quarlo.mesh.lathe({ { 0, 0 }, { 0.02, 0.01 }, { 0, 0.02 } }, { sides = 8 })
   local parts: {quarlo.MeshPart} = {
      { mesh = receiver, material = 1 },
      { mesh = barrel, x = 0.1, z = 0.2, pitch = -math.pi / 2, scale = 1, material = 2 },
      { mesh = grip, y = 0.01, yaw = 0.1, roll = 0 },
      { mesh = knob, material = 3 },
   }
   gun = quarlo.mesh.join(parts)
   local n: integer = gun:triangles()
   hero = quarlo.model.load("hero.glb")
   local clips: {string} = hero:clips()
   local joints: {string} = hero:joints()
   local len: number = hero:duration(clips[1]) + hero:triangles() + n + #joints
   local def: quarlo.AnimatorDef = {
      fade = 0.2,
      states = {
         walk = { clip = "walk", loop = true, speed = 1.5, events = { step = 0.5 } },
         attack = { clip = "attack", loop = false, next = "walk" },
      },
   }
   anim = hero:animator(def)
   anim:play("walk")
   quarlo.log.info(tostring(len) .. tostring(hero:animator()))
end

function Game.update(dt: number)
   for _, e in ipairs(anim:update(dt)) do quarlo.log.info(e) end
   local place: quarlo.Place = { x = 1, y = 2, z = 0, yaw = 0.5, pitch = 0, roll = 0, scale = 1 }
   local x, y, z = anim:bone("head", place)
   local _hx: number = anim:bone("head")
   local ray: quarlo.HitRay = { x = 0, y = 0, z = 1, dx = 1, dy = 0, dz = 0, max = 50 }
   local joint, distance = anim:hit(place, ray)
   if joint then quarlo.log.info(joint .. distance) end
   local s: string = anim:state() or ""
   quarlo.log.info(s .. anim:time() .. x + y + z)
end

return Game
)";

// The game above also pins the shapes that vary. hero:animator is called with a definition and
// without one, and anim:bone with a place and without one. bone yields three numbers, and hit
// yields a joint and a distance, with the joint tested before use. Mesh parts leave out different
// fields, so a part with only a mesh and a material must check.
TEST(TealDeclarations, AMeshAndModelGameChecks) {
  GameDir dir;
  EXPECT_EQ(check_teal_main(dir, kContentGame), std::vector<std::string>{});
  // Mesh and Model are separate types: the first row fails on the declared type, since box()
  // without options is not itself the mistake, and the third fails because join takes meshes in
  // its parts. The second and fourth rows reach into option tables, so they hold only while the
  // fields there have types of their own.
  const testing::MisuseCase misuse[] = {
      {"a mesh where a model is declared", "local m: quarlo.Model = quarlo.mesh.box()"},
      {"a word for the side count", "quarlo.mesh.cylinder({ sides = 'many' })"},
      {"a model joined as a mesh", "quarlo.mesh.join({ { mesh = quarlo.model.load('a.glb') } })"},
      {"a boolean fade", "local a = quarlo.model.load('a.glb'):animator({ fade = true })"},
      {"a wrong result type", "local n: string = quarlo.model.load('a.glb'):duration('walk')"},
  };
  testing::expect_check_errors_at_their_line(misuse);
}

// The drawing calls and colours: sprites from an atlas, batches, lines in both forms, text and measuring.
const char* kDrawGame = R"(local quarlo = require("quarlo")

local Game: quarlo.Game = {}
local atlas: quarlo.Texture
local stars: {quarlo.SpriteItem} = {}
local edges: {quarlo.LineItem} = {}
local red: integer = quarlo.color.pack(quarlo.color.red)

function Game.load()
   atlas = quarlo.assets.texture("atlas.png")
   for i = 1, 10 do stars[i] = { x = i * 10, y = 5, cell = i % 4, tint = red, anchor = "center" } end
   edges[1] = { x1 = 0, y1 = 0, x2 = 10, y2 = 10, color = quarlo.color.hex("#ff8000") }
end

function Game.draw()
   local c: quarlo.Color = quarlo.color.lerp(quarlo.color.rgb(1, 0, 0), quarlo.color.rgba(0, 0, 1, 0.5), 0.5)
   c = quarlo.color.with_alpha(c, 0.25)
   quarlo.draw.sprite(atlas, 10, 20, { cells = 2, cell = 3, tint = c, blend = "add", w = 32, h = 32, rotation = 0.5,
      placeholder = false, anchor = "topleft" })
   quarlo.draw.sprites(atlas, stars, { cells = 2, placeholder = true, blend = "alpha" })
   quarlo.draw.line(0, 0, 100, 100)
   quarlo.draw.line(0, 0, 100, 100, { width = 2, color = 0xffffff80, blend = "add" })
   quarlo.draw.line(0, 0, 100, 100, quarlo.color.dim, 3)
   quarlo.draw.lines(edges, { width = 1, color = quarlo.color.gray })
   local size: quarlo.Vec2 = quarlo.draw.measure("Score", { size = 24, bold = true })
   quarlo.draw.text("Score", 320 - size.x / 2, 10, { size = 24, color = quarlo.color.white, bold = true, align = "left" })
   quarlo.draw.text(42, 320, 40, { align = "center" })
end

return Game
)";

// The game above gives colours in both accepted forms: red is an integer from pack and serves as a
// sprite tint, while c is a Color in the same role. line is called bare, with an options table,
// and with a colour followed by a width. text takes a number as well as a string, so text(42, ...)
// must check without a tostring.
TEST(TealDeclarations, ADrawingGameChecks) {
  GameDir dir;
  EXPECT_EQ(check_teal_main(dir, kDrawGame), std::vector<std::string>{});
  // The rect row marks a limit on packed colours: the game above passes integers as a sprite tint
  // and a line colour, but rect takes only a Color. Widening its declaration would make this row
  // check without an error and fail the case. The last row leaves out the list of items, which
  // sprites requires even though its options may be omitted.
  const testing::MisuseCase misuse[] = {
      {"a string tint", "quarlo.draw.sprite(quarlo.assets.white, 0, 0, { tint = 'red' })"},
      {"a packed colour where only a Color is read", "quarlo.draw.rect(0, 0, 1, 1, 0xff0000ff)"},
      {"a boolean text size", "quarlo.draw.text('a', 0, 0, { size = true })"},
      {"a number as a hex text result", "local n: number = quarlo.color.hex('#ffffff')"},
      {"a missing batch", "quarlo.draw.sprites(quarlo.assets.white)"},
  };
  // The misuse table is separate from the full game on purpose of isolation: an error in one row
  // cannot hide behind the long source checked before it.
  testing::expect_check_errors_at_their_line(misuse);
}

// The 3D sprite and decal calls: an 8-view thing, a batch of sparks and a splat on a wall.
const char* kSprite3dGame = R"(local quarlo = require("quarlo")

local Game: quarlo.Game = {}
local sheet: quarlo.Texture
local sparks: {quarlo.draw3d.Sprite3DItem} = {}
local splats: {quarlo.draw3d.DecalItem} = {}

function Game.load()
   sheet = quarlo.assets.texture("guard.png")
   for i = 1, 4 do sparks[i] = { x = i, y = 0, z = 1, tint = 0xffa040ff, emissive = 2 } end
   splats[1] = { x = 3, y = 0, z = 1, nx = -1, ny = 0, nz = 0, angle = 0.5 }
end

function Game.draw()
   quarlo.draw3d.camera({ x = 0, y = 0, z = 1.6 })
   quarlo.draw3d.sprite(sheet, 5, 0, 0, { cells = 3, rotations = 8, id = 1, angle = math.pi, blend = "cutout" })
   quarlo.draw3d.sprites(quarlo.assets.white, sparks, { w = 0.1, blend = "add" })
   quarlo.draw3d.decal(quarlo.material.new({ albedo = sheet }), 3, 1, 1, -1, 0, 0, { w = 0.5, tint = quarlo.color.red })
   quarlo.draw3d.decals(sheet, splats, { cells = 2, cell = 1 })
end

return Game
)";

// decal is given a material in the game above and decals a plain texture, so the declarations must
// accept both for that first argument. The item types are named through quarlo.draw3d, unlike
// SpriteItem and LineItem, which sit directly in quarlo. Tints again come in two forms: an integer
// for the sparks and a Color for the decal.
TEST(TealDeclarations, A3dSpriteGameChecks) {
  GameDir dir;
  EXPECT_EQ(check_teal_main(dir, kSprite3dGame), std::vector<std::string>{});
  // The decal row stops after the position. The full call continues with three more numbers for
  // the normal, as in 3, 1, 1, -1, 0, 0, and these have no default. The blend row passes an empty
  // list, which is a valid batch, so the number given for blend is the only mistake in it.
  const testing::MisuseCase misuse[] = {
      {"a string tint", "quarlo.draw3d.sprite(quarlo.assets.white, 0, 0, 0, { tint = 'red' })"},
      {"a missing normal", "quarlo.draw3d.decal(quarlo.assets.white, 0, 0, 0)"},
      {"a number for the blend", "quarlo.draw3d.sprites(quarlo.assets.white, {}, { blend = 2 })"},
  };
  testing::expect_check_errors_at_their_line(misuse);
}

}  // namespace
}  // namespace quarlo::script
