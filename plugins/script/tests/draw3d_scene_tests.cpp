// quarlo.draw3d's world, mesh and model through a Lua game: the options' messages, the records every
// call leaves, the uploads on the first draw and the draws once the renderer has answered, the sky a
// map supplies against the environment's, the model batches and the posing by distance.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "character_files.h"
#include "driven_game.h"
#include "ns/map/mesh_sync.h"
#include "ns/mesh/upload.h"
#include "ns/model/animator.h"
#include "quarlo/core/texture_codec.h"
#include "quarlo/render/mesh_payload.h"
#include "quarlo/render/view3d.h"
#include "script_state.h"
#include "teal_check.h"

namespace quarlo::script {
namespace {

using testing::character_files;
using testing::DrivenGame;
using testing::text_of;

// Game.update runs the global `step` and Game.draw the global `scene`, each when set.
const char* kDraw3dSceneGame = R"(quarlo = require('quarlo')
function square(x0, y0, x1, y1) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}} end
return {
  update = function(dt) if step then step(dt) end end,
  draw = function() if scene then scene() end end,
}
)";

// This is a reference into the live state, so it shows what the latest eval or frame left there.
// Read elements taken from its lists before the next frame or draw call changes them.
render::World3dFrame& world(DrivenGame& g) { return g.state().draw.frame.world3d; }

// Plays the renderer's side of an upload. The tag ties the answer to its request: the kind's tag
// base plus the object's number, so the first mesh a game makes answers to kMeshTagBase + 1. With
// ok false the upload counts as refused and h is of no use.
void answer_mesh(DrivenGame& g, uint64_t tag, bool ok, render::MeshHandle h) {
  g.publish(render::kRendererMeshCreated, render::encode_mesh_created({ok, tag, h.index, h.generation, 1}));
}

// The renderer's answer to the generated texture with Lua handle index `index`.
void answer_texture(DrivenGame& g, uint32_t index, TextureHandle h) {
  // Handle indices start at 1 while the assets list starts at 0, so index 1 reads assets[0]. The
  // tag is copied from the asset itself, which means the texture must have been created before
  // this is called.
  std::vector<uint8_t> bytes;
  encode_texture_created({true, g.state().assets[index - 1].source.tag, h, 1, 1}, bytes);
  g.publish("renderer.texture_created", bytes);
}

// Runs `code` as this frame's scene (and `update` as its step), then one frame.
void frame_with(DrivenGame& g, const std::string& code, const std::string& update = "") {
  // The eval only defines the two functions, so an error raised by `code` shows up when the frame
  // runs and not in this assertion. Both globals are replaced on every call: leaving `update`
  // empty clears the step of an earlier call. The update text may use dt. A failed assertion
  // leaves this helper only, and the calling test goes on.
  ASSERT_EQ(g.eval("scene = function() " + code + " end step = function(dt) " + update + " end"), "ok:");
  g.frame();
}

// The calls run through eval and no frame follows, so whatever a failing call recorded would still
// be in the lists when they are checked after the loop.
TEST(Draw3dMesh, OptionErrors) {
  DrivenGame g(kDraw3dSceneGame);
  // These globals are shared by the whole table below. The sound is there as an asset of the wrong
  // kind, to show that the materials list names the type it found.
  ASSERT_EQ(g.eval("m = quarlo.mesh.box() snd = quarlo.assets.sound_from_samples(8000, 1, '\\0\\0')"), "ok:");
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {"3, 0, 0, 0", "argument 1 (m) expected Mesh, got number"},
      {"m, 0, nil, 0", "argument 3 (y) expected number, got nil"},
      {"m, 0, 0, 0, 5", "argument 5 (opts) expected table, got number"},
      {"m, 0, 0, 0, {light = 1.5}", "argument 5 (opts) field light expected 0..1, got 1.5"},
      {"m, 0, 0, 0, {light = -0.1}", "argument 5 (opts) field light expected 0..1, got -0.1"},
      {"m, 0, 0, 0, {light = 0/0}", "argument 5 (opts) field light expected 0..1, got NaN"},
      {"m, 0, 0, 0, {light = 'dim'}", "argument 5 (opts) field light expected number, got string"},
      {"m, 0, 0, 0, {scale = 0}", "argument 5 (opts) field scale expected a number > 0, got 0"},
      {"m, 0, 0, 0, {scale = -1}", "argument 5 (opts) field scale expected a number > 0, got -1"},
      {"m, 0, 0, 0, {yaw = 'east'}", "argument 5 (opts) field yaw expected number, got string"},
      {"m, 0, 0, 0, {materials = quarlo.assets.white}", "argument 5 (opts) field materials expected {Material}, got userdata"},
      {"m, 0, 0, 0, {materials = {quarlo.assets.white, snd}}",
       "argument 5 (opts) field materials item 2 expected Material or Texture, got Sound"},
      {"m, 0, 0, 0, {view = 1}", "argument 5 (opts) field view expected boolean, got number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(g.eval(std::string("quarlo.draw3d.mesh(") + c.args + ")"), std::string("error: main.tl:1: quarlo.draw3d.mesh: ") + c.want);
  }
  EXPECT_TRUE(g.state().scene.props.empty()) << "a failed call records nothing";
  EXPECT_TRUE(g.state().mesh_uploads.table.empty()) << "and asks for no upload";

  // Both ends of the light range are accepted. No frame runs between the two evals, so their props
  // add up to two and keep the order of the calls.
  for (const char* light : {"0", "1"}) ASSERT_EQ(g.eval(std::string("quarlo.draw3d.mesh(m, 0, 0, 0, {light = ") + light + "})"), "ok:");
  ASSERT_EQ(g.state().scene.props.size(), 2u);
  EXPECT_EQ(g.state().scene.props[0].light, 0.0f);
  EXPECT_EQ(g.state().scene.props[1].light, 1.0f);
}

// Reading an option can run Lua code, and that code may call back into quarlo.draw3d while the
// mesh call is still under way. The call must therefore hold no reference that such a nested call
// could make stale.
TEST(Draw3dMesh, OptionsThroughMetamethodsWithNothingBorrowed) {
  DrivenGame g(kDraw3dSceneGame);
  // __index runs for the options' fields; a light call made from inside it lands in the same frame.
  ASSERT_EQ(g.eval("m = quarlo.mesh.box()"
                   " local opts = setmetatable({}, {__index = function(_, k)"
                   "   if k == 'view' then quarlo.draw3d.light({x = 1, y = 2, z = 3}) return true end"
                   "   if k == 'materials' then return {quarlo.assets.white} end"
                   "   if k == 'light' then return 0.25 end end})"
                   " quarlo.draw3d.mesh(m, 1, 2, 3, opts)"),
            "ok:");
  // The values answered by __index count like plain fields, and the nested light call has neither
  // displaced the prop nor added a second one.
  ASSERT_EQ(g.state().scene.props.size(), 1u);
  EXPECT_TRUE(g.state().scene.props[0].view);
  EXPECT_EQ(g.state().scene.props[0].light, 0.25f);
  EXPECT_EQ(world(g).lights.size(), 1u);
}

// What one mesh call left: the eval's answer, then its prop and its draw as text.
std::string mesh_call_outcome(DrivenGame& g, const std::string& opts) {
  // The sizes are taken before the call so that only what this call appended is described. A
  // failed call grows neither list, which leaves the error text alone as the outcome.
  const size_t props = g.state().scene.props.size(), draws = world(g).draws.size();
  std::string out = g.eval("quarlo.draw3d.mesh(m, 1.5, 2, 3, " + opts + ")");
  if (g.state().scene.props.size() > props) {
    const DrawnProp& p = g.state().scene.props.back();
    out += fmt::format(" prop {} {} {} {} {} {} {} {} {} {}", p.x, p.y, p.z, p.yaw, p.pitch, p.roll, p.scale,
                       p.triangles, p.light, p.view);
  }
  // A draw is appended only when the frame has a camera and the mesh is live; the caller sets up
  // both. Otherwise the text would end after the prop and the comparison would say nothing about
  // drawing.
  if (world(g).draws.size() > draws) {
    const render::WorldDraw& d = world(g).draws.back();
    out += fmt::format(" draw {} {} {}", d.light, d.view, d.sunlit);
    if (d.model) out += fmt::format(" {}", fmt::join(d.model->m, " "));
    // The resolved materials are printed field by field, so a difference in slot order, texture
    // handle, emissive colour or filter changes the text.
    for (const render::MaterialDesc& m : world(g).materials_of(d))
      out += fmt::format(" ({} {} {} {} {} {} {} {})", m.albedo.index, m.normal.index, m.rme.index, m.emissive.x,
                         m.emissive.y, m.emissive.z, m.emissive.w, static_cast<int>(m.filter));
  }
  return out;
}

// Plain option tables are read raw and any other the checked way: a metatable on the options or on
// their materials list changes neither the message nor what is recorded and drawn.
TEST(Draw3dMesh, PlainTablesReadAsTablesWithMetatables) {
  // The setup runs in a fixed order. A first frame draws the mesh so that its upload is requested,
  // the answers then make mesh and texture live, and a last frame sets a camera and draws nothing.
  // The evals that follow append to that frame, so their calls give draws as well as props.
  DrivenGame g(kDraw3dSceneGame);
  ASSERT_EQ(g.eval("m = quarlo.mesh.box() tex = quarlo.assets.texture_from_pixels(1, 1, '\\255\\0\\0\\255')"
                   " mat = quarlo.material.new({albedo = tex, filter = 'pixel', emissive = {r = 1, g = 0, b = 0}})"
                   " snd = quarlo.assets.sound_from_samples(8000, 1, '\\0\\0')"
                   " function meta(t) return setmetatable(t, {}) end"
                   " function list_meta(t) if type(t.materials) == 'table' then setmetatable(t.materials, {}) end"
                   "   return t end"),
            "ok:");
  frame_with(g, "quarlo.draw3d.mesh(m, 0, 0, 0)");
  answer_mesh(g, kMeshTagBase + 1, true, {3, 1});
  answer_texture(g, 1, {5, 1});
  frame_with(g, "quarlo.draw3d.camera({x = 0, y = 0, z = 0})");
  // The ok flag states the expected result on its own, since three equally wrong outcomes would
  // still match one another. The value 1e-50 is above zero as a double but lies below the smallest
  // float, so it narrows to 0 and fails the scale > 0 rule.
  struct Case {
    const char* opts;
    bool ok;
  } cases[] = {
      {"{}", true},
      {"{scale = 2, yaw = 1, pitch = 0.5, roll = -1, light = 0.3, view = true, materials = {tex, mat}}", true},
      {"{yaw = 3, scale = 7, light = 0, view = false}", true},
      {"{light = 1, materials = {}}", true},
      {"{materials = {mat, tex, mat, tex, mat, tex}}", true},  // more than a call holds in place
      {"{materials = {tex, nil, mat}}", true},
      {"{scale = 1e-50}", false},  // zero once narrowed
      {"{scale = 0/0}", false},
      {"{yaw = 1/0}", false},
      {"{pitch = '1'}", false},
      {"{roll = {}}", false},
      {"{light = 0/0}", false},
      {"{light = 2}", false},
      {"{light = true}", false},
      {"{materials = tex}", false},
      {"{materials = {tex, snd}}", false},
      {"{materials = {tex, 5}}", false},
      {"{materials = {m}}", false},
      {"{view = 1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opts);
    // The plain table sets the reference text. The two calls after it pass the same fields with an
    // empty metatable, first on the options and then on the materials list, which changes how the
    // table is read but not what it holds.
    const std::string plain = mesh_call_outcome(g, c.opts);
    EXPECT_EQ(plain.starts_with("ok:"), c.ok) << plain;
    EXPECT_EQ(mesh_call_outcome(g, std::string("meta(") + c.opts + ")"), plain);
    EXPECT_EQ(mesh_call_outcome(g, std::string("list_meta(") + c.opts + ")"), plain);
  }
}

TEST(Draw3dMesh, RecordedFirstDrawnAfterTheAnswer) {
  DrivenGame g(kDraw3dSceneGame);
  // The watch is set up before the frame that asks for the upload, so that request is among the
  // payloads once dispatch has run.
  g.watch(render::kRendererCreateMesh);
  ASSERT_EQ(g.eval("m = quarlo.mesh.box() tex = quarlo.assets.texture_from_pixels(1, 1, '\\255\\0\\0\\255')"), "ok:");
  const std::string draw = "quarlo.draw3d.camera({x = 0, y = 0, z = 1})"
                           " quarlo.draw3d.mesh(m, 4, 1, 0, {yaw = 0.5, scale = 2, light = 0.5, materials = {tex}})";
  // The mesh has no renderer handle yet in this frame. The prop is still recorded in full, so a
  // reader of the scene records sees the call even though nothing reaches the screen.
  frame_with(g, draw);
  ASSERT_EQ(g.state().scene.props.size(), 1u);
  const DrawnProp& p = g.state().scene.props[0];
  EXPECT_EQ((std::array{p.x, p.y, p.z, p.yaw, p.pitch, p.roll, p.scale}), (std::array{4.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 2.0f}));
  // A box has six faces of two triangles each, and the count is known before the upload is
  // answered.
  EXPECT_EQ(p.triangles, 12u);
  EXPECT_FALSE(p.view);
  EXPECT_TRUE(world(g).draws.empty()) << "nothing drawn before the renderer's answer";

  // The payloads are read after a dispatch. The same is done after the second frame below, so that
  // a repeated upload request would be seen there.
  g.dispatch();
  ASSERT_EQ(g.payloads(render::kRendererCreateMesh).size(), 1u);
  // Mesh and texture are answered with different handles, {7, 2} and {9, 1}, so that a mix-up
  // between the two would show in the draw.
  answer_mesh(g, kMeshTagBase + 1, true, {7, 2});
  answer_texture(g, 1, {9, 1});
  // The first call is repeated unchanged and a second one follows, so draws[0] is the placed crate
  // and draws[1] the view mesh with an empty materials list.
  frame_with(g, draw + " quarlo.draw3d.mesh(m, 0, 0, 0, {view = true, materials = {}})");
  g.dispatch();
  EXPECT_EQ(g.payloads(render::kRendererCreateMesh).size(), 1u) << "the mesh is uploaded once";
  ASSERT_EQ(world(g).draws.size(), 2u);
  const render::WorldDraw& d = world(g).draws[0];
  EXPECT_EQ(d.mesh, (render::MeshHandle{7, 2}));
  ASSERT_TRUE(d.model);
  // The braces follow the order of the prop's fields: x, y, z, yaw, pitch, roll, scale. The
  // expected matrix comes from the same function and is compared exactly, without a tolerance.
  EXPECT_EQ(d.model->m, render::place_matrix({4, 1, 0, 0.5f, 0, 0, 2}).m);
  EXPECT_EQ(d.light, 0.5f);
  // A prop is not marked sunlit and takes the light value of its options instead; a map with a sky
  // sector is marked 1, as the world test below shows.
  EXPECT_EQ(d.sunlit, 0);
  EXPECT_EQ(d.view, 0);
  ASSERT_EQ(world(g).materials_of(d).size(), 1u);
  EXPECT_EQ(world(g).materials_of(d)[0].albedo, (TextureHandle{9, 1}));
  EXPECT_EQ(world(g).draws[1].view, 1);
  EXPECT_TRUE(world(g).materials_of(world(g).draws[1]).empty()) << "materials {} leaves every slot its default";
  EXPECT_TRUE(world(g).draws[1].range_lights.empty());
}

TEST(Draw3dMesh, MaterialListsAndARefusedMesh) {
  // Two textures are made but only the second is answered, so `a` stays in the loading state for
  // the whole test. That lets one frame show a loading slot and a live slot side by side.
  DrivenGame g(kDraw3dSceneGame);
  ASSERT_EQ(g.eval("m = quarlo.mesh.box() a = quarlo.assets.texture_from_pixels(1, 1, '\\255\\0\\0\\255')"
                   " b = quarlo.assets.texture_from_pixels(1, 1, '\\0\\255\\0\\255')"),
            "ok:");
  frame_with(g, "quarlo.draw3d.mesh(m, 0, 0, 0)");
  answer_mesh(g, kMeshTagBase + 1, true, {3, 1});
  answer_texture(g, 2, {5, 1});
  frame_with(g, "quarlo.draw3d.camera({x = 0, y = 0, z = 0}) quarlo.draw3d.mesh(m, 0, 0, 0, {materials = {a, nil, b}})"
                " quarlo.draw3d.mesh(m, 0, 0, 0, {materials = {b, a}})");
  ASSERT_EQ(world(g).draws.size(), 2u);
  std::span<const render::MaterialDesc> first = world(g).materials_of(world(g).draws[0]);
  ASSERT_EQ(first.size(), 1u) << "the list stops at its first nil";
  EXPECT_EQ(first[0].albedo, TextureHandle{}) << "a loading texture resolves to none";
  std::span<const render::MaterialDesc> second = world(g).materials_of(world(g).draws[1]);
  // Here the loading texture comes second and still takes up its slot. Dropping it would shift the
  // slots after it, so the list keeps both entries.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].albedo, (TextureHandle{5, 1}));

  // Without a camera the prop is recorded and the upload asked for; a refused mesh never draws.
  g.watch(render::kRendererCreateMesh);
  // The cylinder is the second mesh of this game, which is why its answer below uses kMeshTagBase
  // + 2.
  ASSERT_EQ(g.eval("n = quarlo.mesh.cylinder()"), "ok:");
  frame_with(g, "quarlo.draw3d.mesh(n, 0, 0, 0)");
  EXPECT_EQ(g.state().scene.props.size(), 1u);
  g.dispatch();
  EXPECT_EQ(g.payloads(render::kRendererCreateMesh).size(), 1u);
  // The refusal carries an empty handle. The next frame has a camera, so the missing draw can only
  // come from the refused mesh, while the prop is recorded as before.
  answer_mesh(g, kMeshTagBase + 2, false, {});
  frame_with(g, "quarlo.draw3d.camera({x = 0, y = 0, z = 0}) quarlo.draw3d.mesh(n, 0, 0, 0)");
  EXPECT_EQ(g.state().scene.props.size(), 1u);
  EXPECT_TRUE(world(g).draws.empty());
  // A Game.draw that fails drops its props with the rest of its drawing.
  frame_with(g, "quarlo.draw3d.mesh(n, 0, 0, 0) error('boom')");
  // The call before error('boom') had succeeded and recorded its prop. The error is raised while
  // the frame runs, after frame_with has already checked its eval, and the props of that frame are
  // taken back.
  EXPECT_TRUE(g.state().scene.props.empty());
}

// A game with the test character at hero.glb: `m` its Model, `a` and `b` two of its animators playing
// the walk.
struct HeroGame : DrivenGame {
  // The file has to be in the game's directory before the eval loads it. A constructor cannot use
  // the ASSERT macros because they return a value-less return, so a failed load is reported here
  // and the test goes on.
  HeroGame() : DrivenGame(kDraw3dSceneGame) {
    dir().write("hero.glb", text_of(character_files().glb));
    EXPECT_EQ(eval("m = quarlo.model.load('hero.glb') a = m:animator() b = m:animator() a:play('walk') b:play('walk')"),
              "ok:");
  }
  const SceneSide& scene() { return state().scene; }
};

TEST(Draw3dModel, ArgumentErrors) {
  HeroGame g;
  // This loads the same file a second time and gets a separate Model. An animator belongs to the
  // Model that made it and not to the path, so `other` is refused although both came from
  // hero.glb.
  ASSERT_EQ(g.eval("other = quarlo.model.load('hero.glb'):animator()"), "ok:");
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {"a, a, 0, 0, 0", "argument 1 (m) expected Model, got userdata"},
      {"m, m, 0, 0, 0", "argument 2 (animator) expected Animator, got userdata"},
      // The animator is checked before the options: the bad light is not reached.
      {"m, other, 0, 0, 0, {light = 2}", "argument 2 (animator) was made by another model than hero.glb"},
      {"m, a, 0, 0, 'z'", "argument 5 (z) expected number, got string"},
      {"m, a, 0, 0, 0, {light = 2}", "argument 6 (opts) field light expected 0..1, got 2"},
      {"m, a, 0, 0, 0, {view = 'yes'}", "argument 6 (opts) field view expected boolean, got string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(g.eval(std::string("quarlo.draw3d.model(") + c.args + ")"),
              std::string("error: main.tl:1: quarlo.draw3d.model: ") + c.want);
  }
  // As with meshes, a call that fails in its arguments leaves no model record and requests no
  // upload.
  EXPECT_TRUE(g.scene().models.empty());
  EXPECT_TRUE(g.state().model_uploads.table.empty());
}

TEST(Draw3dModel, PosedAndRecordedBeforeTheUploadThenBatched) {
  HeroGame g;
  g.watch(render::kRendererCreateMesh);
  // The step is empty, so the animator is never advanced here. The pose is made by the draw call
  // itself, and it does not wait for the upload.
  frame_with(g, "quarlo.draw3d.camera({x = 0, y = 0, z = 0}) quarlo.draw3d.model(m, a, 2, 0, 0, {yaw = 1})");
  ASSERT_EQ(g.scene().models.size(), 1u);
  const DrawnModel& r = g.scene().models[0];
  EXPECT_EQ(r.state.value_or(""), "walk");
  EXPECT_EQ((std::array{r.x, r.yaw, r.scale, r.light}), (std::array{2.0f, 1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(r.triangles, 2u);
  EXPECT_TRUE(r.posed);
  EXPECT_TRUE(world(g).skinned.empty()) << "no draw before the renderer's answer";
  EXPECT_TRUE(world(g).palette.empty());
  // One create request is expected for the model, with a tag from the model range. The answer
  // below must use the same tag.
  g.dispatch();
  auto creates = g.payloads(render::kRendererCreateMesh);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(render::decode_create_mesh(creates[0])->tag, kModelTagBase + 1);

  answer_mesh(g, kModelTagBase + 1, true, {4, 1});
  // The material in the fourth call below reads this global when the scene runs, so it has to be
  // set before the frame.
  ASSERT_EQ(g.eval("tex = quarlo.assets.white"), "ok:");
  frame_with(g, "quarlo.draw3d.camera({x = 0, y = 0, z = 0})"
                " quarlo.draw3d.model(m, a, 0, 0, 0) quarlo.draw3d.model(m, b, 1, 0, 0, {light = 0.5})"
                " quarlo.draw3d.model(m, a, 0, 0, 0, {view = true})"
                " quarlo.draw3d.model(m, b, 0, 0, 0, {materials = {quarlo.material.new({albedo = tex, filter = 'pixel'})}})");
  const render::World3dFrame& f = world(g);
  // Calls are grouped by what has to match within a batch. Calls one and two differ only in place,
  // light and animator and share batch 0; the view flag puts call three in batch 1, and the other
  // material puts call four in batch 2.
  ASSERT_EQ(f.skinned.size(), 3u) << "one batch for the two alike, one for the view model, one for the material";
  const render::SkinnedBatch& both = f.skinned[0];
  EXPECT_EQ(both.mesh, (render::MeshHandle{4, 1}));
  EXPECT_EQ(both.view, 0);
  ASSERT_EQ(both.instances.size(), 2u);
  EXPECT_EQ(both.instances[0].first_joint, 0u);
  EXPECT_EQ(both.instances[1].first_joint, 2u) << "the second starts after the first's two joints";
  EXPECT_EQ(both.instances[1].light, 0.5f);
  EXPECT_EQ(both.instances[1].model.m, render::place_matrix({1, 0, 0}).m);
  ASSERT_EQ(both.materials.size(), 1u);
  EXPECT_EQ(both.materials[0].base_color, (render::Rgba{1, 1, 1, 1})) << "the glTF slot's colour";
  EXPECT_EQ(f.skinned[1].view, 1);
  // Four calls of two joints each make 8 rows. The animators a and b are each drawn twice, and
  // every call still has rows of its own.
  EXPECT_EQ(f.palette.size(), 8u);
  // The palette holds the animator's skin matrices: joint 1 (the head) bound 1 m up sits on its rest.
  lua_getglobal(g.lua(), "a");
  // The pointer stays usable after the pop because the global `a` still refers to the animator and
  // keeps it from being collected.
  const Animator* anim = to_animator(g.lua(), -1);
  lua_pop(g.lua(), 1);
  ASSERT_EQ(anim->pose.size(), 2u);
  // A joint takes three rows of four values, with the translation in the last column. Row set 1
  // belongs to the first call, which drew a, so it is compared with a's second joint.
  for (int row = 0; row < 3; ++row) {
    const anim::Affine& j = anim->pose[1];
    EXPECT_EQ(f.palette[1].rows[row], (math::Vec4{j.at(row, 0), j.at(row, 1), j.at(row, 2), j.at(row, 3)}));
  }
}

// Per frame of 1/60 s: whether each call posed, for a character at `distance` m ahead of the camera.
std::string posings(HeroGame& g, float distance, bool view, int frames) {
  // The camera sits at the origin and looks along x, so the distance can go straight into the
  // model's x. The number is written out as text such as 20.000000, which Lua reads back as the
  // same value.
  const std::string code = "quarlo.draw3d.camera({x = 0, y = 0, z = 0}) quarlo.draw3d.model(m, a, " +
                           std::to_string(distance) + ", 0, 0, {view = " + (view ? "true" : "false") + "})";
  std::string out;
  for (int i = 0; i < frames; ++i) {
    // The step runs before the draw, so the walk advances on every frame whether or not the call
    // poses.
    frame_with(g, code, "a:update(dt)");
    // Using at() makes a missing record throw instead of reading past the end of an empty list.
    out += g.scene().models.at(0).posed ? 'p' : '.';
  }
  return out;
}

TEST(Draw3dModel, FarCharactersArePosedAtTheLowerRate) {
  {
    HeroGame g;
    const std::string far = posings(g, 20, false, 60);
    EXPECT_EQ(far.substr(0, 12), "p...p...p...") << "about every fourth frame at 60 fps";
    // Sixty frames posed at frames 0, 4, 8 and so on up to 56 give 15 posings, which is 15 in one
    // second of play.
    EXPECT_EQ(std::count(far.begin(), far.end(), 'p'), 15);
  }
  // One condition is changed at a time. At 20 m the view flag alone brings back a pose on each
  // frame, and at 15 m a character without the flag is still near enough for the full rate.
  for (auto [distance, view] : {std::pair{20.0f, true}, {15.0f, false}}) {
    HeroGame g;
    EXPECT_EQ(posings(g, distance, view, 12), std::string(12, 'p')) << distance << (view ? " view" : "");
  }
  // Between posings the stored matrices stay those of the last pose, while the walk moves on.
  HeroGame g;
  const std::string far = "quarlo.draw3d.camera({x = 0, y = 0, z = 0}) quarlo.draw3d.model(m, a, 20, 0, 0)";
  // This frame requests the upload, so the answer can follow and the later frames have a palette.
  // It is also the first posing, which puts the next ones at loop steps 4 and 8.
  frame_with(g, far, "a:update(dt)");
  answer_mesh(g, kModelTagBase + 1, true, {4, 1});
  std::vector<render::JointRows> last;
  for (int i = 1; i <= 8; ++i) {
    frame_with(g, far, "a:update(dt)");
    const std::vector<render::JointRows>& now = world(g).palette;
    ASSERT_EQ(now.size(), 2u);
    // The loop over the joints can index last safely because each palette was asserted to hold two
    // entries before it was copied.
    auto same = [&] {
      for (size_t j = 0; j < now.size(); ++j)
        if (now[j].rows != last[j].rows) return false;
      return true;
    };
    // The first loop step has nothing to compare with. Steps 2 to 8 then cover both outcomes: the
    // matrices must change on a posed frame, such as step 4, and stay equal on the others.
    if (!last.empty()) EXPECT_EQ(same(), !g.scene().models[0].posed) << "frame " << i;
    // A copy is needed because `now` refers to the frame's own palette, which the next frame
    // replaces.
    last = now;
  }
}

// A one-room map with a sky sector and the sky texture `sky` (handle 1), and a second texture `other`.
struct SkyMapGame : DrivenGame {
  // Only the sky texture is answered here. `other` is left loading so that a test decides when it
  // becomes usable, and the map's mesh is left unanswered for the same reason.
  SkyMapGame() : DrivenGame(kDraw3dSceneGame) {
    EXPECT_EQ(eval("sky = quarlo.assets.texture_from_pixels(1, 1, '\\0\\0\\255\\255')"
                   " other = quarlo.assets.texture_from_pixels(1, 1, '\\0\\255\\0\\255')"
                   " map = quarlo.map.build({sky = sky, things = {{type = 'player', x = 1, y = 2}},"
                   "   sectors = {{points = square(0, 0, 4, 4), floor = 0, ceiling = 3, sky = true}}})"),
              "ok:");
    answer_texture(*this, 1, {11, 1});
  }
  // Runs one frame with a camera inside the room and returns the sky that frame ended up with. An
  // empty result means no sky at all, which differs from a sky holding an empty handle.
  std::optional<TextureHandle> sky_after(const std::string& code) {
    frame_with(*this, "quarlo.draw3d.camera({x = 1, y = 2, z = 1}) " + code);
    return world(*this).environment.sky;
  }
};

TEST(Draw3dWorld, AMapSuppliesItsSkyUnlessTheEnvironmentNamesOne) {
  SkyMapGame g;
  EXPECT_EQ(g.sky_after("quarlo.draw3d.world(map)"), (TextureHandle{11, 1})) << "the mesh is unanswered; the sky applies";
  EXPECT_TRUE(world(g).draws.empty());
  EXPECT_EQ(g.state().scene.maps, (std::vector<int64_t>{1}));
  // From here both textures are live, with handles {11, 1} for the map's sky and {12, 1} for the
  // environment's, so the handle tells which one won.
  answer_texture(g, 2, {12, 1});
  // The cases come in both orders because the result must not depend on whether the map or the
  // environment is called first. An environment that sets only its exposure names no sky, so the
  // map's sky stays.
  struct Case {
    const char* code;
    std::optional<TextureHandle> want;
  } cases[] = {
      {"quarlo.draw3d.environment({sky = other}) quarlo.draw3d.world(map)", TextureHandle{12, 1}},
      {"quarlo.draw3d.world(map) quarlo.draw3d.environment({sky = other})", TextureHandle{12, 1}},
      {"quarlo.draw3d.world(map) quarlo.draw3d.environment({exposure = 2})", TextureHandle{11, 1}},
      {"quarlo.draw3d.environment({exposure = 2}) quarlo.draw3d.world(map)", TextureHandle{11, 1}},
      {"quarlo.draw3d.world(map) quarlo.draw3d.world(map)", TextureHandle{11, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(g.sky_after(c.code), c.want);
  }
  // An environment sky still loading gives no sky for the frame, in either order.
  ASSERT_EQ(g.eval("late = quarlo.assets.texture_from_pixels(1, 1, '\\9\\9\\9\\255')"), "ok:");
  // A named sky wins even while it cannot be shown: the frame does not fall back on the map's
  // texture, although that one is live.
  EXPECT_EQ(g.sky_after("quarlo.draw3d.environment({sky = late}) quarlo.draw3d.world(map)"), std::nullopt);
  EXPECT_EQ(g.sky_after("quarlo.draw3d.world(map) quarlo.draw3d.environment({sky = late})"), std::nullopt);
  EXPECT_EQ(g.sky_after("quarlo.draw3d.world(map)"), (TextureHandle{11, 1})) << "the next frame starts afresh";
}

TEST(Draw3dWorld, TheMapDrawsOnceItsMeshIsLive) {
  SkyMapGame g;
  EXPECT_EQ(g.eval("quarlo.draw3d.world(3)"), "error: main.tl:1: quarlo.draw3d.world: argument 1 (m) expected Map, got number");
  // The answer arrives before the map has been drawn once, so its very first frame already finds
  // the mesh live.
  answer_mesh(g, kMapMeshTagBase + 1, true, {6, 2});
  g.sky_after("quarlo.draw3d.world(map) quarlo.draw3d.world(map)");
  // Drawing the same map twice is not merged: there are two draws here and two entries in the map
  // records below.
  ASSERT_EQ(world(g).draws.size(), 2u);
  const render::WorldDraw& d = world(g).draws[0];
  EXPECT_EQ(d.mesh, (render::MeshHandle{6, 2}));
  EXPECT_FALSE(d.model) << "a map's vertices are in the world";
  EXPECT_EQ(d.sunlit, 1) << "a sky sector opens the map to the sun";
  // Two slots: the built-in white of the walls and floor, and the sky texture on the open ceiling,
  // each resolved to the renderer's texture.
  std::span<const render::MaterialDesc> slots = world(g).materials_of(d);
  ASSERT_EQ(slots.size(), 2u);
  // The empty handle stands for the built-in white here and not for a texture that is still
  // loading.
  EXPECT_EQ(slots[0].albedo, TextureHandle{});
  EXPECT_EQ(slots[1].albedo, (TextureHandle{11, 1}));
  EXPECT_EQ(g.state().scene.maps, (std::vector<int64_t>{1, 1}));
}

// A Teal game walking a character through a sector map with props placed around it.
const char* kSceneGame = R"(local quarlo = require("quarlo")

local Game: quarlo.Game = {}
local crate: quarlo.Mesh
local hero: quarlo.Model
local walker: quarlo.Animator
local level: quarlo.Map
local wood: quarlo.Texture
local metal: quarlo.Material

function Game.load()
   wood = quarlo.assets.texture("wood.png")
   metal = quarlo.material.new({ albedo = wood, roughness = 0.3, metal = 1 })
   crate = quarlo.mesh.box({ w = 1, d = 1, h = 1 })
   hero = quarlo.model.load("hero.glb")
   walker = hero:animator()
   walker:play("walk")
   level = quarlo.map.build({ sky = wood, things = { { type = "player", x = 1, y = 1 } },
      sectors = { { points = { { 0, 0 }, { 8, 0 }, { 8, 8 }, { 0, 8 } }, floor = 0, ceiling = 3, sky = true } } })
end

function Game.update(dt: number)
   walker:update(dt)
end

function Game.draw()
   quarlo.draw3d.camera({ x = 1, y = 1, z = 1.6, yaw = 0.3 })
   quarlo.draw3d.world(level)
   quarlo.draw3d.light({ x = 4, y = 4, z = 2, radius = 8 })
   quarlo.draw3d.mesh(crate, 4, 4, 0, { yaw = 0.5, scale = 2, light = 0.8, materials = { wood, metal } })
   local gun: quarlo.draw3d.MeshDrawOpts = { view = true, pitch = 0.1, roll = 0 }
   quarlo.draw3d.mesh(crate, 0.5, -0.2, -0.3, gun)
   quarlo.draw3d.model(hero, walker, 5, 5, 0, { yaw = math.pi })
   quarlo.draw3d.model(hero, walker, 6, 5, 0)
end

return Game
)";

TEST(Draw3dTeal, ASceneGameChecks) {
  // The directory is not given the wood.png or hero.glb that the script names; what is compared is
  // the list of type errors, which must be empty.
  testing::GameDir dir;
  EXPECT_EQ(testing::check_teal_main(dir, kSceneGame), std::vector<std::string>{});
  // These calls break the declared types, and the checker must report an error at the line of the
  // call. Some, such as view = 1, are also refused at run time, as the option tests show.
  const testing::MisuseCase misuse[] = {
      {"a number view flag", "quarlo.draw3d.mesh(quarlo.mesh.box(), 0, 0, 0, { view = 1 })"},
      {"a mesh drawn as a model", "quarlo.draw3d.model(quarlo.mesh.box(), nil, 0, 0, 0)"},
      {"a model without its animator", "quarlo.draw3d.model(quarlo.model.load('a.glb'), 0, 0, 0)"},
      {"a mesh as the world", "quarlo.draw3d.world(quarlo.mesh.box())"},
      {"a string material list", "quarlo.draw3d.mesh(quarlo.mesh.box(), 0, 0, 0, { materials = 'wood' })"},
  };
  testing::expect_check_errors_at_their_line(misuse);
}

}  // namespace
}  // namespace quarlo::script
