// quarlo.model and its animators through a Lua game, with generated character files: the file forms,
// confinement of the file and its buffers, the questions a Model answers, the model upload's bytes,
// and the Animator's states, events, joints and ray hits.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "character_files.h"
#include "driven_game.h"
#include "ns/mesh/upload.h"
#include "ns/model/model.h"
#include "ns/model/upload.h"
#include "ns/model/vertex_packing.h"
#include "quarlo/log/log.h"
#include "quarlo/render/mesh_payload.h"

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;
using testing::character_files;
using testing::DrivenGame;
using testing::text_of;

// Loads generated character files through Lua and checks the Model, its upload to the renderer and
// the Animator made from it. File tests write into the game's folder, or swap in a packed image,
// and compare the string that eval returns. Upload tests call queue_model_upload, read the create
// requests off the bus and publish answers by tag. Animator tests keep an animator in the Lua
// global a from one chunk to the next, so in several of them the order of the chunks is part of
// the test.
const char* kModelGame = "quarlo = require('quarlo')\nreturn {}\n";

// A game with the character at hero.glb, and `m` = its Model.
struct HeroGame : DrivenGame {
  // The file has to be in the folder before the load. EXPECT is used because an ASSERT macro
  // returns from its function, which gtest does not support in a constructor.
  HeroGame() : DrivenGame(kModelGame) {
    dir().write("hero.glb", text_of(character_files().glb));
    EXPECT_EQ(eval("m = quarlo.model.load('hero.glb')"), "ok:");
  }
};

// Folds the answers into one string, so files that load alike differ in the path inside Model(...)
// alone. The path goes between single quotes in Lua and must not contain one.
std::string describe(DrivenGame& g, const std::string& path) {
  return g.eval(fmt::format("local m = quarlo.model.load('{}')"
                            " return tostring(m), m:triangles(), table.concat(m:clips(), ','),"
                            " table.concat(m:joints(), ','), m:duration('walk'), m:duration('attack')",
                            path));
}

TEST(Model, EveryFileFormLoadsTheSameCharacter) {
  // One character in three forms: a binary file, a glTF with its buffer inline, and a glTF that
  // names a separate buffer. gltf_external takes the URI to write, so a test chooses where the
  // buffer is looked for.
  const testing::CharacterFiles files = character_files();
  DrivenGame g(kModelGame);
  g.dir().write("hero.glb", text_of(files.glb));
  g.dir().write("inline.gltf", text_of(files.gltf_data_uri));
  g.dir().write("models/hero.gltf", text_of(files.gltf_external("hero.bin")));
  g.dir().write("models/hero.bin", text_of(files.bin));
  g.dir().write("top.gltf", text_of(files.gltf_external("top.bin")));
  g.dir().write("top.bin", text_of(files.bin));
  // A file name with a space, as exporters write it in the URI.
  g.dir().write("models/spaced.gltf", text_of(files.gltf_external("my%20hero%2Ebin")));
  g.dir().write("models/my hero.bin", text_of(files.bin));
  for (const char* path :
       {"hero.glb", "inline.gltf", "models/hero.gltf", "top.gltf", "./models/hero.gltf", "models/spaced.gltf"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(describe(g, path), fmt::format("ok: Model({}), 2, walk,idle,attack, root,head, 1.0, 0.5", path));
  }
  // The sibling is looked for beside the model, not at the top of the game.
  fs::remove(g.dir().root() / "models/hero.bin");
  EXPECT_TRUE(g.eval("quarlo.model.load('models/hero.gltf')").starts_with(
      "error: main.tl:1: quarlo.model.load: argument 1 (path) models/hero.gltf: buffer hero.bin: "))
      << g.eval("quarlo.model.load('models/hero.gltf')");

  g.dir().write("still.glb", text_of(character_files(false).glb));
  EXPECT_EQ(g.eval("return #quarlo.model.load('still.glb'):clips()"), "ok: 0");
}

TEST(Model, APackedGameReadsItsImage) {
  const testing::CharacterFiles files = character_files();
  DrivenGame g(kModelGame);
  auto image = std::make_shared<SharedEntryList>();
  auto bytes = std::make_shared<std::vector<uint8_t>>(files.glb);
  // The block holds the glb, then the buffer, then the glTF. Both inserts must be done before the
  // spans are taken, because a growing vector can move its bytes and leave earlier spans dangling.
  bytes->insert(bytes->end(), files.bin.begin(), files.bin.end());
  const std::vector<uint8_t> gltf = files.gltf_external("hero.bin");
  bytes->insert(bytes->end(), gltf.begin(), gltf.end());
  const std::span<const uint8_t> all(*bytes);
  // The entries are views into the block, so the image shares its ownership to keep it alive.
  image->bytes = bytes;
  image->entries = {{"chars/hero.bin", all.subspan(files.glb.size(), files.bin.size())},
                    {"chars/hero.glb", all.first(files.glb.size())},
                    {"chars/hero.gltf", all.subspan(files.glb.size() + files.bin.size())}};
  g.state().image = image;
  // The entries are stored without a leading ./, which is dropped before the lookup, even when
  // doubled. The glTF also finds its hero.bin in the image, under chars/ beside itself.
  for (const char* path : {"chars/hero.glb", "./chars/hero.glb", "././chars/hero.gltf"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(g.eval(fmt::format("return quarlo.model.load('{}'):triangles()", path)), "ok: 2");
  }
  EXPECT_EQ(g.eval("quarlo.model.load('hero.glb')"),
            "error: main.tl:1: quarlo.model.load: argument 1 (path) cannot read hero.glb: not in the game image");
}

TEST(Model, NamesOutsideTheGameAreRefused) {
  const testing::CharacterFiles files = character_files();
  DrivenGame g(kModelGame);
  const fs::path outside = g.dir().root().parent_path();
  // Real files are put just above the game's folder. A path that got out would find them and load,
  // so a refusal cannot be mistaken for a missing file.
  std::ofstream(outside / "x.glb", std::ios::binary) << text_of(files.glb);
  std::ofstream(outside / "x.bin", std::ios::binary) << text_of(files.bin);
  fs::create_directories(g.dir().root() / "models");
  // The link's own path lies inside the game and its target does not, so reading the text of the
  // path is not enough to refuse it.
  fs::create_symlink(outside / "x.glb", g.dir().root() / "models/link.glb");
  fs::create_symlink(outside / "x.bin", g.dir().root() / "models/link.bin");
  const std::string absolute_bin = (outside / "x.bin").string();
  g.dir().write("models/up.gltf", text_of(files.gltf_external("../../x.bin")));
  g.dir().write("models/abs.gltf", text_of(files.gltf_external(absolute_bin)));
  g.dir().write("abs.gltf", text_of(files.gltf_external(absolute_bin)));
  g.dir().write("models/linked.gltf", text_of(files.gltf_external("link.bin")));
  // %2E and %2e both stand for a dot, so the decoded name is ../../x.bin, as in up.gltf. A check
  // made before decoding would miss it.
  g.dir().write("models/encoded_up.gltf", text_of(files.gltf_external("%2E%2E/%2e%2e/x.bin")));
  g.dir().write("models/encoded_slash.gltf", text_of(files.gltf_external("..%2F..%2Fx.bin")));

  // Errors about the model file start with cannot read; those about a buffer start with the
  // model's path and give the URI as written in the file. The first row is a plain missing file,
  // which gets the system's reason.
  const struct {
    std::string path;
    std::string error;  // the start of the message after the argument
  } cases[] = {
      {"hero.glb", "cannot read hero.glb: No such file or directory"},
      {"models/../../x.glb", "cannot read models/../../x.glb: path 'models/../../x.glb' leads outside"},
      {(outside / "x.glb").string(), "cannot read " + (outside / "x.glb").string() + ": path '"},
      {"models/link.glb", "cannot read models/link.glb: path 'models/link.glb' leads outside"},
      {"models/up.gltf", "models/up.gltf: buffer ../../x.bin: path 'models/../../x.bin' leads outside"},
      // Beside a model in a folder an absolute name reads as a name inside that folder.
      {"models/abs.gltf", "models/abs.gltf: buffer " + absolute_bin + ": No such file or directory"},
      {"abs.gltf", "abs.gltf: buffer " + absolute_bin + ": path '" + absolute_bin + "' is absolute"},
      {"models/linked.gltf", "models/linked.gltf: buffer link.bin: path 'models/link.bin' leads outside"},
      // A percent-encoded name is decoded, then confined like any other.
      {"models/encoded_up.gltf",
       "models/encoded_up.gltf: buffer %2E%2E/%2e%2e/x.bin: path 'models/../../x.bin' leads outside"},
      {"models/encoded_slash.gltf",
       "models/encoded_slash.gltf: buffer ..%2F..%2Fx.bin: %2F decodes to '/', which a file name cannot hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string r = g.eval(fmt::format("quarlo.model.load('{}')", c.path));
    EXPECT_TRUE(r.starts_with("error: main.tl:1: quarlo.model.load: argument 1 (path) " + c.error)) << r;
  }
  // This file lies inside the game and can be read, so the failure comes from its contents.
  g.dir().write("junk.glb", "not a model");
  EXPECT_TRUE(g.eval("quarlo.model.load('junk.glb')").starts_with(
      "error: main.tl:1: quarlo.model.load: argument 1 (path) junk.glb: not a glTF 2.0 file"));
}

TEST(Model, WhatTheFileHoldsAndTheModelLeavesOutIsSaidOnce) {
  const testing::CharacterFiles files = character_files();
  nlohmann::json j = nlohmann::json::parse(text_of(files.gltf_external("hero.bin")));
  j["images"] = {{{"uri", "skin.png"}}, {{"uri", "skin_normal.png"}}};
  j["textures"] = {{{"source", 0}}};
  j["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  // Reuses sampler 0 but aims it at node 2, which is not one of the model's joints, so the channel
  // has nothing to move.
  j["animations"][0]["channels"].push_back({{"sampler", 0}, {"target", {{"node", 2}, {"path", "rotation"}}}});
  j["meshes"][0]["primitives"][0]["attributes"].erase("TEXCOORD_0");
  DrivenGame g(kModelGame);
  g.dir().write("textured.gltf", j.dump());
  g.dir().write("hero.bin", text_of(files.bin));
  g.dir().write("hero.glb", text_of(files.glb));
  // Capturing starts once the game is set up, so the list compared below holds lines from the
  // loads that follow.
  log::ScopedCapture logs;
  EXPECT_EQ(g.eval("return quarlo.model.load('textured.gltf'):triangles()"), "ok: 2");
  EXPECT_EQ(g.eval("return quarlo.model.load('hero.glb'):triangles()"), "ok: 2");
  std::vector<std::string> said;
  for (const std::string& m : logs.messages())
    if (m.find("] model ") != std::string::npos) said.push_back(m.substr(m.find("] model ") + 2));
  EXPECT_EQ(said, (std::vector<std::string>{
                      "model textured.gltf: 2 images and 1 material in the file are not used: give the model a material",
                      "model textured.gltf: 1 animation channel targets a node that is not a joint: left out",
                      "model textured.gltf: 1 mesh primitive has no texture coordinates: a textured material draws it "
                      "in one flat colour"}))
      << "a file with nothing left out says nothing";
}

TEST(Model, ClipNamesAreExact) {
  HeroGame g;
  EXPECT_EQ(g.eval("return m:duration('Walk')"),
            "error: main.tl:1: quarlo.Model:duration: argument 1 (clip) no clip \"Walk\" in hero.glb");
  // The first call succeeds, but the error in the second one replaces the whole result, so no
  // duration comes back.
  EXPECT_EQ(g.eval("return m:duration('idle'), m:duration()"),
            "error: main.tl:1: quarlo.Model:duration: argument 1 (clip) expected string, got nil");
  EXPECT_EQ(g.eval("return m:duration('idle')"), "ok: 2.0");
}

// ---- upload ----

TEST(ModelUpload, EachModelUploadsOnItsFirstDraw) {
  HeroGame g;
  g.watch(render::kRendererCreateMesh);
  g.watch(render::kRendererDestroyMesh);
  // The same file as m but a separate Model: uploads belong to the Model and are not shared by
  // path.
  ASSERT_EQ(g.eval("n = quarlo.model.load('hero.glb')"), "ok:");
  auto model = [&](const char* name) -> Model& {
    lua_getglobal(g.lua(), name);
    Model* m = to_model(g.lua(), -1);
    lua_pop(g.lua(), 1);
    return *m;
  };
  EXPECT_EQ(queue_model_upload(g.state(), model("m")), std::nullopt);
  // The repeated draw of m adds no request, so three calls lead to two creates. They are numbered
  // by first draw: m is 1 and n is 2.
  EXPECT_EQ(queue_model_upload(g.state(), model("m")), std::nullopt);
  EXPECT_EQ(queue_model_upload(g.state(), model("n")), std::nullopt);
  g.frame();
  g.dispatch();
  const auto creates = g.payloads(render::kRendererCreateMesh);
  ASSERT_EQ(creates.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto c = render::decode_create_mesh(creates[i]);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tag, kModelTagBase + 1 + i);
    EXPECT_TRUE(render::validate_mesh(*c));
    // Six vertices of 8 bytes each: four joint indices, then four weights. Vertex 4, read below,
    // starts at byte 32.
    EXPECT_EQ(c->skin_bytes.size(), 6u * 8);
    EXPECT_EQ(c->ranges, (std::vector<render::MeshRange>{{0, 6, 0}}));
    // The head's vertices are bound wholly to joint 1.
    EXPECT_EQ(decode_skin_vertex(c->skin_bytes.subspan(8 * 4)), (SkinVertex{{1, 0, 0, 0}, {255, 0, 0, 0}}));
  }
  // A mesh answer does not settle a model, the model answer does; the refusal line is the model's.
  auto answer = [&](bool ok, uint64_t tag) {
    auto bytes = render::encode_mesh_created({ok, tag, 3, 1, 2});
    g.publish(render::kRendererMeshCreated, bytes);
  };
  // Upload number 1 under the mesh base is sent first and must not settle model 1.
  answer(true, kMeshTagBase + 1);
  answer(true, kModelTagBase + 1);
  answer(false, kModelTagBase + 2);
  g.dispatch();
  EXPECT_EQ(queue_model_upload(g.state(), model("m")), (render::MeshHandle{3, 1}));
  EXPECT_EQ(queue_model_upload(g.state(), model("n")), std::nullopt);
  EXPECT_TRUE(g.log.contains("[main.lua] quarlo.model: the engine rejected model 2's mesh (it draws nothing)"));
  // An animator keeps the model's data after the Model is collected; the upload is released.
  ASSERT_EQ(g.eval("a = m:animator() m = nil collectgarbage() collectgarbage() a:play('walk') return a:bone('head')"),
            "ok: 0.0, 0.0, 1.0");
  g.frame();
  g.dispatch();
  // The one destroy is for m. n is still held by its global and, having been refused, has no
  // handle to release.
  EXPECT_EQ(g.payloads(render::kRendererDestroyMesh).size(), 1u);
}

TEST(ModelUpload, VerticesPackNormalsTangentsAndWeights) {
  // The expected tangents equal the normal crossed with the z axis, or with the x axis when the
  // normal lies along z, where the first product would vanish: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
  // A zero normal gives the fixed (1, 0, 0) and not NaN.
  const struct {
    math::Vec3 normal;
    math::Vec3 tangent;
  } tangents[] = {
      {{0, 0, 1}, {0, 1, 0}},
      {{1, 0, 0}, {0, -1, 0}},
      {{0, 0, -1}, {0, -1, 0}},
      {{0, 1, 0}, {1, 0, 0}},
      {{0, 0, 0}, {1, 0, 0}},
  };
  for (const auto& c : tangents) {
    const math::Vec3 t = tangent_from_normal(c.normal);
    EXPECT_NEAR(t.x, c.tangent.x, 1e-6f);
    EXPECT_NEAR(t.y, c.tangent.y, 1e-6f);
    EXPECT_NEAR(t.z, c.tangent.z, 1e-6f);
  }
  // Weights are rounded one by one, and the bytes may then add up to 256. In these rows the excess
  // comes off the largest, the last one among equals: 0.6, 0.2, 0.1, 0.1 round to 153, 51, 26, 26,
  // so 153 becomes 152, and two halves give 128 and 127. Three thirds are 85 each and already make
  // 255. NaN and negative weights become 0, and a weight above 1 becomes 255.
  const struct {
    std::array<float, 4> weights;
    std::array<uint8_t, 4> bytes;
  } weights[] = {
      {{0.5f, 0.5f, 0, 0}, {128, 127, 0, 0}},
      {{1, 0, 0, 0}, {255, 0, 0, 0}},
      {{0.25f, 0.25f, 0.25f, 0.25f}, {64, 64, 64, 63}},
      {{1.0f / 3, 1.0f / 3, 1.0f / 3, 0}, {85, 85, 85, 0}},
      {{0.6f, 0.2f, 0.1f, 0.1f}, {152, 51, 26, 26}},
      {{NAN, 2, -1, 0}, {0, 255, 0, 0}},
  };
  for (const auto& c : weights) EXPECT_EQ(pack_skin_weights(c.weights), c.bytes);
  // The value has to be clamped while it is still a float: converting one that the integer type
  // cannot hold is undefined in C++.
  EXPECT_EQ(pack_unorm8(1e30f), 255);
  EXPECT_EQ(pack_unorm8(-1e30f), 0);

  anim::AnimModel model;
  anim::ModelVertex v;
  v.position = {1, 2, 3};
  v.normal = {0, 0, 1};
  v.uv = {0.25f, 0.5f};
  v.joints = {4, 9, 0, 0};
  v.weights = {0.5f, 0.5f, 0, 0};
  model.vertices = {v};
  std::vector<uint8_t> vertex_bytes, skin_bytes;
  serialise_model_vertices(model, vertex_bytes, skin_bytes);
  // 32 bytes with little-endian floats: 1.0 is 0x3F800000, so its two zero bytes come first.
  // Normal and tangent are signed bytes with 127 for 1. The vertex above sets no tangent; it is
  // derived from the normal, as in the first row of tangents, and its fourth byte is the sign.
  const std::vector<uint8_t> want = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40,  // position
                                     0, 0, 127, 0,                                      // normal
                                     0, 127, 0, 127,                                    // tangent
                                     0, 0, 0x80, 0x3E, 0, 0, 0, 0x3F,                   // uv
                                     255, 255, 0, 0};                                   // light
  EXPECT_EQ(vertex_bytes, want);
  EXPECT_EQ(skin_bytes, (std::vector<uint8_t>{4, 9, 0, 0, 128, 127, 0, 0}));
}

// ---- animators ----

TEST(Animator, DefsAreReadIntoStates) {
  HeroGame g;
  // Without a def the clips serve as states under their own names, and no state is current until
  // the first play.
  EXPECT_EQ(g.eval("a = m:animator() return a:state(), a:time(), tostring(a)"), "ok: nil, 0.0, Animator()");
  EXPECT_EQ(g.eval("for _, c in ipairs({'walk', 'idle', 'attack'}) do a:play(c) end return a:state(), tostring(a)"),
            "ok: attack, Animator(attack)");
  EXPECT_EQ(g.eval("a:play('Walk')"), "error: main.tl:1: quarlo.Animator:play: argument 1 (state) no state \"Walk\"");
  // An empty states table gives no states at all; the clips do not step in for it.
  EXPECT_EQ(g.eval("a = m:animator({states = {}}) a:play('walk')"),
            "error: main.tl:1: quarlo.Animator:play: argument 1 (state) no state \"walk\"");

  // {fade = 1/0, states = 5} has two errors and reports fade, which is checked first. In the last
  // row all three next names are wrong and a is reported although b is written first, so the
  // message does not hang on the order in which Lua walks a table, which is not fixed.
  const struct {
    const char* def;
    const char* detail;
  } cases[] = {
      {"5", "expected table, got number"},
      {"{fade = -1}", "field fade expected a number >= 0, got -1"},
      {"{fade = 1/0, states = 5}", "field fade expected a number >= 0, got inf"},
      {"{fade = 'x'}", "field fade expected number, got string"},
      {"{states = 5}", "field states expected table, got number"},
      {"{states = {{clip = 'walk'}}}", "field states expected names as keys"},
      {"{states = {run = 5}}", "states.run expected table, got number"},
      {"{states = {run = {}}}", "states.run field clip expected string, got nil"},
      {"{states = {run = {clip = 'wlak'}}}", "states.run names no clip of hero.glb: \"wlak\""},
      {"{states = {run = {clip = 'walk', loop = 1}}}", "states.run field loop expected boolean, got number"},
      {"{states = {run = {clip = 'walk', speed = -2}}}", "states.run field speed expected a number >= 0, got -2"},
      {"{states = {run = {clip = 'walk', speed = 'fast'}}}", "field speed expected number, got string"},
      {"{states = {run = {clip = 'walk', events = 5}}}", "states.run field events expected table, got number"},
      {"{states = {run = {clip = 'walk', events = {0.5}}}}", "states.run field events expected {name = seconds}"},
      {"{states = {run = {clip = 'walk', events = {step = 'x'}}}}", "states.run field events expected {name = seconds}"},
      {"{states = {run = {clip = 'walk', next = 5}}}", "states.run field next expected string, got number"},
      {"{states = {b = {clip = 'walk', next = 'x'}, a = {clip = 'walk', next = 'y'}, c = {clip = 'walk', next = 'z'}}}",
       "states.a field next names no state: \"y\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    EXPECT_EQ(g.eval(fmt::format("m:animator({})", c.def)),
              fmt::format("error: main.tl:1: quarlo.Model:animator: argument 1 (def) {}", c.detail));
  }
}

// local x0 = a:bone('head') keeps x and drops y and z. x1 is read right after the play of idle,
// with no time passed, so it is still 1.0. After 0.15 s x is idle's 0.0, so the default fade is
// over by then.
TEST(Animator, FadesBlendFromTheStateBefore) {
  HeroGame g;
  // Halfway through walk the root has moved 1 m; a play of idle with the default fade starts from that
  // pose, a def with fade 0 cuts to idle's at once.
  EXPECT_EQ(g.eval("a = m:animator() a:play('walk') a:update(0.5) local x0 = a:bone('head')"
                   " a:play('idle') local x1 = a:bone('head') a:update(0.15) return x0, x1, a:bone('head')"),
            "ok: 1.0, 1.0, 0.0, 0.0, 1.0");
  EXPECT_EQ(g.eval("a = m:animator({fade = 0}) a:play('walk') a:update(0.5) a:play('idle') return a:bone('head')"),
            "ok: 0.0, 0.0, 1.0");
  // Playing the state that is already current does not restart it, so its clock stays at 0.5.
  EXPECT_EQ(g.eval("a:play('idle') a:update(0.5) a:play('idle') return a:time()"), "ok: 0.5");
}

TEST(Animator, EventsFireAsTheClipCrossesThem) {
  HeroGame g;
  // walk lasts 1 s and attack 0.5 s. Event times are in clip seconds whatever the speed: at speed
  // 2 attack reaches hit, at 0.5, after 0.25 s of updates.
  ASSERT_EQ(g.eval("a = m:animator({states = {"
                   " walk = {clip = 'walk', events = {step = 0, mid = 0.5, late = 0.75}},"
                   " attack = {clip = 'attack', loop = false, speed = 2, events = {hit = 0.5, swing = 0.25}, next = 'walk'},"
                   " hold = {clip = 'attack', loop = false}}})"
                   " function run(dt) return table.concat(a:update(dt), ',') end"),
            "ok:");
  // The steps share one animator, so each starts where the last one stopped. An update covers the
  // time after its start up to and including its end: 0.25 to 0.5 fires mid, and an update of 0
  // from there does not fire it again. The step of 0.6 runs from 0.5 to 1.1, which is 0.1 in the
  // next lap; it passes late at 0.75 before step at 1.0, yet step is listed first because names
  // are ordered by their time in the clip.
  const struct {
    const char* code;
    const char* want;
  } steps[] = {
      {"a:play('walk') return run(0.25)", "ok: "},  // an event at 0 does not fire at the first play
      {"return run(0.25)", "ok: mid"},
      {"return run(0)", "ok: "},
      {"return a:time()", "ok: 0.5"},
      {"return run(0.6)", "ok: step,late"},  // wrapped: 0.5 -> 0.1, in event order
      {"return run(1)", "ok: step,mid,late"},  // a whole lap fires each event once, in event order
      {"a:play('attack') return run(0.125)", "ok: swing"},
      {"return run(0.125)", "ok: hit,end"},  // the clip's end fires its event, then "end"; next starts
      {"return a:state(), a:time()", "ok: walk, 0.0"},
      {"a:play('hold') return run(1), a:state(), a:time()", "ok: end, hold, 0.5"},
      {"return run(1), a:state()", "ok: , hold"},  // a one-shot reports its end once
      {"return a:update(-1)", "error: main.tl:1: quarlo.Animator:update: argument 1 (dt) expected a number >= 0, got -1"},
      {"return a:update(0/0)", "error: main.tl:1: quarlo.Animator:update: argument 1 (dt) expected a number >= 0, got NaN"},
      {"return a:update('x')", "error: main.tl:1: quarlo.Animator:update: argument 1 (dt) expected number, got string"},
  };
  // A one-shot without next stops at the clip's length, so hold reads 0.5 after an update of 1 s.
  // Where next is set, that state begins at 0 instead.
  for (const auto& s : steps) EXPECT_EQ(g.eval(s.code), s.want) << s.code;
}

TEST(Animator, JointsAndHitsInTheWorld) {
  HeroGame g;
  ASSERT_EQ(g.eval("a = m:animator()"), "ok:");
  // A place scales before it moves: with scale 2 and z = 3 the head goes from 1 to 2 and then to
  // 5. bone accepts nil as a place, but hit refuses it. The distance of a hit does not depend on
  // the length of the direction: from x = 5 to the near side of the sphere is 5 - 0.2 = 4.8 even
  // with dx = -3. A ray with max = 4 ends before that, and one that starts inside the sphere
  // reports 0.
  const struct {
    const char* code;
    const char* want;
  } cases[] = {
      {"return a:bone('head')", "ok: 0.0, 0.0, 1.0"},
      {"return a:bone('head', nil)", "ok: 0.0, 0.0, 1.0"},
      {"return a:bone('head', {x = 1, y = 2, z = 3, scale = 2})", "ok: 1.0, 2.0, 5.0"},
      {"return a:bone('root', {yaw = math.pi / 2, x = 1})", "ok: 1.0, 0.0, 0.0"},
      {"return a:bone('neck')", "error: main.tl:1: quarlo.Animator:bone: argument 1 (name) no joint \"neck\""},
      {"return a:bone('head', 5)", "error: main.tl:1: quarlo.Animator:bone: argument 2 (place) expected table, got number"},
      {"return a:bone('head', {scale = 0})",
       "error: main.tl:1: quarlo.Animator:bone: argument 2 (place) field scale expected a number > 0, got 0"},
      // The head's sphere is 1.3 m up with a radius of 0.2 m.
      {"local j, d = a:hit({}, {x = 5, y = 0, z = 1.3, dx = -3, dy = 0, dz = 0}) return j, math.abs(d - 4.8) < 1e-5",
       "ok: head, true"},
      {"return a:hit({}, {x = 5, y = 0, z = 1.3, dx = -1, dy = 0, dz = 0, max = 4})", "ok: nil"},
      {"return a:hit({}, {x = 0, y = 0, z = 1.3, dx = 0, dy = 1, dz = 0})", "ok: head, 0.0"},
      {"return a:hit({}, {x = 5, y = 0, z = 3, dx = -1, dy = 0, dz = 0})", "ok: nil"},
      // Placed 10 m along y and twice as big, the sphere is 2.6 m up and 0.4 m wide.
      {"local j, d = a:hit({y = 10, scale = 2}, {x = 5, y = 10, z = 2.6, dx = -1, dy = 0, dz = 0})"
       " return j, math.abs(d - 4.6) < 1e-5",
       "ok: head, true"},
      {"return a:hit({}, {x = 5, y = 0, z = 1, dx = 0, dy = 0, dz = 0})",
       "error: main.tl:1: quarlo.Animator:hit: argument 2 (ray) the direction (dx, dy, dz) must not be zero"},
      {"return a:hit({}, {x = 5, y = 0, z = 1, dx = 1, dy = 0})",
       "error: main.tl:1: quarlo.Animator:hit: argument 2 (ray) field dz expected number"},
      {"return a:hit({}, {x = 1/0, y = 0, z = 1, dx = 1, dy = 0, dz = 0})",
       "error: main.tl:1: quarlo.Animator:hit: argument 2 (ray) field x expected number"},
      {"return a:hit(nil, {})", "error: main.tl:1: quarlo.Animator:hit: argument 1 (place) expected table, got nil"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), c.want) << c.code;
  // The pose follows the clip: halfway through walk both joints have moved 1 m along x.
  EXPECT_EQ(g.eval("a:play('walk') a:update(0.5) return a:bone('root')"), "ok: 1.0, 0.0, 0.0");
  // The sphere moves with the pose: it is now at x = 1, where this ray starts 5 m to the side, so
  // the distance is 5 - 0.2 again.
  EXPECT_EQ(g.eval("local j, d = a:hit({}, {x = 1, y = 5, z = 1.3, dx = 0, dy = -1, dz = 0}) return j, math.abs(d - 4.8) < 1e-5"),
            "ok: head, true");
}

}  // namespace
}  // namespace quarlo::script
