// quarlo.assets through a Lua game: handles and their identity, the requests that leave, the engine's
// answers, generated textures and sounds, the texture options and the handle readers.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <filesystem>

#include "driven_game.h"
#include "ns/assets/assets.h"
#include "plugin_state.h"
#include "quarlo/core/asset_codec.h"
#include "quarlo/payloads/audio_records.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;

const char* kAssetsGame = "quarlo = require('quarlo')\nreturn {}\n";

std::vector<std::string> requested_paths(DrivenGame& g) {
  std::vector<std::string> out;
  for (const BusEvent& e : g.seen) {
    if (!e.is("assets.load_request")) continue;
    auto r = decode_load_request(e);
    EXPECT_TRUE(r && r->watch);
    if (r) out.push_back(fmt::format("{} {}", static_cast<uint32_t>(r->kind), r->path));
  }
  g.seen.clear();
  return out;
}

void publish_texture_ready(DrivenGame& g, const std::string& path, bool ok) {
  std::vector<uint8_t> bytes;
  encode_texture_ready(TextureReady{ok, {4, 1}, {0, 1}, path, ok ? 16u : 0u, ok ? 8u : 0u}, bytes);
  g.publish("renderer.texture_ready", bytes);
}

void publish_sound_ready(DrivenGame& g, const std::string& path, bool ok) {
  std::vector<uint8_t> bytes;
  encode_sound_ready(SoundReady{ok, 9, 2, {1, 1}, path, 100, 1, 8000}, bytes);
  g.publish("audio.sound_ready", bytes);
}

TEST(Assets, HandlesAreOnePerAssetAndLeaveOneRequest) {
  DrivenGame g(kAssetsGame);
  g.watch("assets.load_request");
  EXPECT_EQ(g.eval("return quarlo.assets.ready(), tostring(quarlo.assets.white), quarlo.assets.ready(quarlo.assets.white)"),
            "ok: true, Texture(0), true");
  EXPECT_EQ(g.eval("a = quarlo.assets.texture('img/a.png') b = quarlo.assets.texture('img/a.png')"
                   " s = quarlo.assets.sound('img/a.png')"
                   " return a == b, rawequal(a, b), tostring(a), tostring(s), a == s, quarlo.assets.ready()"),
            "ok: true, true, Texture(1), Sound(2), false, false");
  g.frame();
  g.dispatch();
  std::string a = (g.dir().root() / "img/a.png").string();
  EXPECT_EQ(requested_paths(g), (std::vector<std::string>{"4096 " + a, "4097 " + a}));
  EXPECT_EQ(g.eval("local t = {[a] = 1} return t[quarlo.assets.texture('img/a.png')], type(a)"), "ok: 1, userdata");

  const struct {
    const char* code;
    const char* error;
  } errors[] = {
      {"quarlo.assets.texture('')", "quarlo.assets.texture: argument 1 (path) expected a file path, got \"\""},
      {"quarlo.assets.sound({})", "quarlo.assets.sound: argument 1 (path) expected string, got table"},
      {"quarlo.assets.ready(5)", "quarlo.assets.ready: argument 1 (handle) expected Texture or Sound, got number"},
      {"quarlo.assets.ready('a')", "quarlo.assets.ready: argument 1 (handle) expected Texture or Sound, got string"},
  };
  for (const auto& e : errors) EXPECT_EQ(g.eval(e.code), std::string("error: main.tl:1: ") + e.error);
}

TEST(Assets, RequestedPathsAreJoinedAndMadeAbsolute) {
  DrivenGame g(kAssetsGame);
  g.watch("assets.load_request");
  g.state().game_dir = "game";
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(g.eval("return tostring(quarlo.assets.texture('./img/../a.png')), tostring(quarlo.assets.texture('img//b.png')),"
                   " tostring(quarlo.assets.texture('img/./b.png')), tostring(quarlo.assets.texture('/abs//c.png')),"
                   " tostring(quarlo.assets.texture('dir/'))"),
            "ok: Texture(1), Texture(2), Texture(2), Texture(3), Texture(4)");
  g.frame();
  g.dispatch();
  EXPECT_EQ(requested_paths(g), (std::vector<std::string>{"4096 " + cwd + "/game/img/../a.png", "4096 " + cwd + "/game/img/b.png",
                                                          "4096 /abs/c.png", "4096 " + cwd + "/game/dir/"}));
}

TEST(Assets, AnswersMakeHandlesReadyOnce) {
  DrivenGame g(kAssetsGame);
  ASSERT_EQ(g.eval("t = quarlo.assets.texture('a.png') m = quarlo.assets.texture('missing.png') s = quarlo.assets.sound('a.wav')"), "ok:");
  g.frame();
  std::string root = g.dir().root().string();
  publish_texture_ready(g, root + "/a.png", true);
  publish_texture_ready(g, root + "/missing.png", false);
  publish_texture_ready(g, root + "/other.png", true);  // matches nothing
  g.publish("renderer.texture_ready", std::vector<uint8_t>{1, 2});  // does not decode
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.assets.ready(t), quarlo.assets.ready(m), quarlo.assets.ready(s), quarlo.assets.ready()"),
            "ok: true, true, false, false");
  ReadyTexture ready = ready_texture(g.state().assets, 1);
  EXPECT_EQ(ready.id.index, 4u);
  EXPECT_EQ(ready.size, (std::pair<uint32_t, uint32_t>{16, 8}));
  EXPECT_FALSE(ready_texture(g.state().assets, 2).size);  // failed: draws white
  EXPECT_TRUE(sound_is_loading(g.state().assets, 3));
  publish_sound_ready(g, root + "/a.wav", true);
  publish_texture_ready(g, root + "/missing.png", true);  // a later answer changes nothing
  g.frame();
  EXPECT_EQ(ready_sound(g.state().assets, 3)->index, 9u);
  EXPECT_EQ(g.state().assets[1].state, AssetEntry::Failed);
  EXPECT_EQ(g.eval("return quarlo.assets.ready(), quarlo.assets.texture('missing.png') == m"), "ok: true, true");
  std::vector<std::string> lines = g.log.messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[main.lua] quarlo.assets: texture not found or unreadable (the game is fine; check the path): " + root +
                           "/missing.png"),
            1);
}

// A reader of the drawing namespaces, as they call it.
ArgResult<int> texture_reader(lua_State* L) {
  CallArgs args(L, "quarlo.draw.sprite");
  auto index = arg_texture(args, 1, "t");
  if (!index) return err(index.error());
  lua_pushinteger(L, *index);
  return 1;
}

TEST(Assets, HandleReaders) {
  DrivenGame g(kAssetsGame);
  lua_pushcfunction(g.lua(), lua_entry<texture_reader>);
  lua_setglobal(g.lua(), "sprite");
  EXPECT_EQ(g.eval("return sprite(quarlo.assets.white), sprite(quarlo.assets.texture('x.png'))"), "ok: 0, 1");
  EXPECT_EQ(g.eval("return sprite(quarlo.assets.sound('x.wav'))"),
            "error: main.tl:1: quarlo.draw.sprite: argument 1 (t) expected Texture, got Sound");
  EXPECT_EQ(g.eval("return sprite({})"), "error: main.tl:1: quarlo.draw.sprite: argument 1 (t) expected Texture, got table");
  lua_getglobal(g.lua(), "quarlo");
  lua_getfield(g.lua(), -1, "assets");
  lua_getfield(g.lua(), -1, "white");
  auto handle = value_handle(g.lua(), -1);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->index, 0u);
  EXPECT_FALSE(value_handle(g.lua(), -2));  // a table
  lua_pop(g.lua(), 3);
}

TEST(Assets, TexturesFromPixels) {
  DrivenGame g(kAssetsGame);
  g.dispatch();  // the glyph atlas request of on_load goes out unwatched
  g.watch("renderer.create_texture");
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"return quarlo.assets.texture_from_pixels(64, 64, string.rep('x', 12))",
       "error: main.tl:1: quarlo.assets.texture_from_pixels: argument 3 (pixels) expected 16384 bytes, got 12"},
      {"return quarlo.assets.texture_from_pixels(0, 1, '')",
       "error: main.tl:1: quarlo.assets.texture_from_pixels: argument 1 (width) expected 1..8192, got 0"},
      {"return quarlo.assets.texture_from_pixels(1, 8193, '')",
       "error: main.tl:1: quarlo.assets.texture_from_pixels: argument 2 (height) expected 1..8192, got 8193"},
      {"return quarlo.assets.texture_from_pixels(1.5, 1, '')",
       "error: main.tl:1: quarlo.assets.texture_from_pixels: argument 1 (width) expected integer, got number"},
      // Held in globals: a generated handle the game drops is released.
      {"t1 = quarlo.assets.texture_from_pixels(8192, 1, string.rep('\\0', 32768)) return t1", "ok: Texture(1)"},
      {"t2 = quarlo.assets.texture_from_pixels(1, 1, 'abcd') return t2", "ok: Texture(2)"},
      {"t3 = quarlo.assets.texture_from_pixels(1, 1, 'abcd', {filter = 'linear'}) return t3", "ok: Texture(3)"},
      {"return quarlo.assets.texture_from_pixels(1, 1, 'abcd', {})", "ok: Texture(2)"},
      {"s4 = quarlo.assets.sound_from_samples(8000, 1, 'abcd') return s4", "ok: Sound(4)"},  // unrelated to the texture
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), c.result) << c.code;
  g.frame();
  g.dispatch();
  ASSERT_EQ(g.seen.size(), 3u);  // one upload per new description
  auto second = decode_create_texture(g.seen[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->tag, 0x5c211a6e00000002u);
  EXPECT_EQ(second->filter, TextureFilter::Nearest);
  EXPECT_FALSE(second->linear);
  EXPECT_EQ(decode_create_texture(g.seen[2])->filter, TextureFilter::Linear);
  EXPECT_EQ(g.state().assets[1].name, "<pixels 1x1 nearest fc179f83ee0724dd>");  // FNV-1a of "abcd"
  EXPECT_EQ(g.state().assets[2].name, "<pixels 1x1 linear fc179f83ee0724dd>");

  // The renderer's answers find their entry by tag.
  std::vector<uint8_t> answer;
  encode_texture_created(TextureCreated{true, 0x5c211a6e00000002u, {6, 1}, 1, 1}, answer);
  g.publish("renderer.texture_created", answer);
  answer.clear();
  encode_texture_created(TextureCreated{false, 0x5c211a6e00000003u, {}, 0, 0}, answer);
  g.publish("renderer.texture_created", answer);
  g.frame();
  EXPECT_EQ(ready_texture(g.state().assets, 2).id.index, 6u);
  EXPECT_EQ(g.state().assets[2].state, AssetEntry::Failed);
  EXPECT_TRUE(g.log.contains("[main.lua] quarlo.assets: generated texture rejected by the engine (it stays white / silent): "
                             "<pixels 1x1 linear fc179f83ee0724dd>"));
}

TEST(Assets, TextureOptions) {
  DrivenGame g(kAssetsGame);
  const struct {
    const char* opts;
    const char* result;  // the filter, or the detail of the argument error
  } cases[] = {
      {"nil", "nearest"},
      {"{}", "nearest"},
      {"{linear = true}", "linear"},
      {"{linear = false}", "nearest"},
      {"{mipmaps = true}", "trilinear"},
      {"{mipmaps = false}", "nearest"},
      {"{linear = true, mipmaps = false}", "linear"},
      {"{filter = 'trilinear', mipmaps = true}", "trilinear"},
      {"{filter = 'linear', linear = true}", "fields filter and linear both given (filter replaces linear)"},
      {"{linear = false, mipmaps = true}", "field mipmaps = true needs trilinear filtering, got nearest"},
      {"{filter = 'trilinear', mipmaps = false}", "field filter \"trilinear\" samples a mip chain, but mipmaps = false"},
      {"{filter = 'Linear'}", "field filter expected \"nearest\", \"linear\" or \"trilinear\", got \"Linear\""},
      {"{filter = 'a\"b'}", "field filter expected \"nearest\", \"linear\" or \"trilinear\", got \"a\\\"b\""},
      {"{filter = 1}", "field filter expected \"nearest\", \"linear\" or \"trilinear\", got number"},
      {"{linear = 1}", "field linear expected boolean, got number"},
      {"{filter = 1, linear = 1}", "field filter expected \"nearest\", \"linear\" or \"trilinear\", got number"},
      {"'x'", "expected table, got string"},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opts);
    std::string r = g.eval(fmt::format("return quarlo.assets.texture_from_pixels(1, 1, 'pq{:02d}', {})", made, c.opts));
    if (r.starts_with("ok:")) {
      ++made;
      EXPECT_TRUE(g.state().assets.back().name.starts_with(fmt::format("<pixels 1x1 {} ", c.result)))
          << g.state().assets.back().name;
    } else {
      EXPECT_EQ(r, fmt::format("error: main.tl:1: quarlo.assets.texture_from_pixels: argument 4 (opts) {}", c.result));
    }
  }
  EXPECT_EQ(made, 8);
}

TEST(Assets, SoundsFromSamples) {
  DrivenGame g(kAssetsGame);
  g.watch("assets.loaded");
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"return quarlo.assets.sound_from_samples(8000, 2, 'abcdef')",
       "error: main.tl:1: quarlo.assets.sound_from_samples: argument 3 (samples) expected a non-zero multiple of 4 bytes "
       "(16-bit samples, 2 channel(s)), got 6"},
      {"return quarlo.assets.sound_from_samples(8000, 1, '')",
       "error: main.tl:1: quarlo.assets.sound_from_samples: argument 3 (samples) expected a non-zero multiple of 2 bytes "
       "(16-bit samples, 1 channel(s)), got 0"},
      {"return quarlo.assets.sound_from_samples(7999, 1, 'ab')",
       "error: main.tl:1: quarlo.assets.sound_from_samples: argument 1 (sample_rate) expected 8000..192000, got 7999"},
      {"return quarlo.assets.sound_from_samples(8000, 3, 'ab')",
       "error: main.tl:1: quarlo.assets.sound_from_samples: argument 2 (channels) expected 1 or 2, got 3"},
      {"return quarlo.assets.texture('t.png'), quarlo.assets.sound('s.wav')", "ok: Texture(1), Sound(2)"},
      {"s3 = quarlo.assets.sound_from_samples(192000, 2, 'abcd') return s3", "ok: Sound(3)"},  // held: see below
      {"return quarlo.assets.sound_from_samples(192000, 2, 'abcd')", "ok: Sound(3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(g.eval(c.code), c.result) << c.code;
  g.frame();
  g.dispatch();
  ASSERT_EQ(g.seen.size(), 1u);
  auto loaded = decode_asset_loaded(g.seen[0]);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->has_handle);
  EXPECT_EQ(loaded->handle, (AssetHandle{0x5c210000 + 3, 1}));
  EXPECT_EQ(loaded->version, 1u);
  EXPECT_EQ(loaded->kind, quarlo::AssetKind::Sound);
  EXPECT_EQ(loaded->path, "<samples 192000 Hz 2 ch fc179f83ee0724dd>");
  std::vector<uint8_t> wav(loaded->bytes.begin(), loaded->bytes.end());
  EXPECT_EQ(wav, (std::vector<uint8_t>{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                       16, 0, 0, 0, 1, 0, 2, 0, 0x00, 0xEE, 0x02, 0, 0x00, 0xB8, 0x0B, 0,
                                       4, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 'a', 'b', 'c', 'd'}));
  publish_sound_ready(g, "<samples 192000 Hz 2 ch fc179f83ee0724dd>", true);
  g.frame();
  EXPECT_EQ(g.eval("return quarlo.assets.ready(quarlo.assets.sound_from_samples(192000, 2, 'abcd'))"), "ok: true");
}

// Dropped generated assets: what left for the engine, as "texture (index,generation)" and
// "sound (index,generation)", and the loop requests among them, in publish order.
std::vector<std::string> releases(DrivenGame& g) {
  std::vector<std::string> out;
  for (const BusEvent& e : g.seen) {
    if (auto t = decode_destroy_texture(e)) out.push_back(fmt::format("texture ({},{})", t->texture.index, t->texture.generation));
    if (e.is(DestroySound::kKind)) {
      auto d = decode_destroy_sound(e.payload());
      out.push_back(fmt::format("sound ({},{})", d->sound_index, d->sound_generation));
    }
    if (e.is(PlayLooping::kKind)) out.push_back(fmt::format("loop ({})", decode_play_looping(e.payload())->sound_index));
  }
  g.seen.clear();
  return out;
}

struct ReleaseGame : DrivenGame {
  ReleaseGame() : DrivenGame(kAssetsGame) {
    dispatch();  // the glyph atlas request of on_load goes out unwatched
    for (const char* kind : {"renderer.destroy_texture", "audio.destroy_sound", "audio.play_looping"}) watch(kind);
  }
  void answer_texture(uint32_t entry, bool ok, TextureHandle made) {
    std::vector<uint8_t> bytes;
    encode_texture_created(TextureCreated{ok, 0x5c211a6e00000000u + entry, made, ok ? 1u : 0u, ok ? 1u : 0u}, bytes);
    publish("renderer.texture_created", bytes);
  }
  void answer_sound(uint32_t entry, bool ok, uint32_t index, uint32_t generation) {
    std::vector<uint8_t> bytes;
    encode_sound_ready(SoundReady{ok, index, generation, {0x5c210000 + entry, 1}, state().assets[entry - 1].name, 1, 1, 8000},
                       bytes);
    publish("audio.sound_ready", bytes);
  }
  // A frame, then the delivery of what it published; sorted unless asked in order (collections of
  // several values in one cycle come in no order of ours).
  std::vector<std::string> frame_releases(bool in_order = false) {
    frame();
    dispatch();
    std::vector<std::string> out = releases(*this);
    if (!in_order) std::sort(out.begin(), out.end());
    return out;
  }
};

using Released = std::vector<std::string>;

TEST(Assets, DroppedGeneratedAssetsAreReleasedAfterTheFrame) {
  ReleaseGame g;
  ASSERT_EQ(g.eval("t = quarlo.assets.texture_from_pixels(1, 1, 'abcd') s = quarlo.assets.sound_from_samples(8000, 1, 'ab')"
                   " return t, s"),
            "ok: Texture(1), Sound(2)");
  g.frame();
  g.answer_texture(1, true, {6, 1});
  g.answer_sound(2, true, 9, 2);
  EXPECT_EQ(g.frame_releases(), Released{}) << "held by the game";
  EXPECT_EQ(g.eval("t, s = nil, nil collectgarbage()"), "ok:");
  EXPECT_EQ(g.state().assets[0].state, AssetEntry::TextureReady) << "nothing happens before the frame's drain";
  EXPECT_EQ(g.frame_releases(), (Released{"sound (9,2)", "texture (6,1)"}));
  EXPECT_EQ(g.state().assets[0].state, AssetEntry::Released);
  EXPECT_EQ(g.state().assets[1].name, "");
  EXPECT_EQ(g.frame_releases(), Released{}) << "released once";
  // The same bytes asked for again are a new asset with an upload of its own, in a released place:
  // the table does not grow with what the game makes and drops.
  g.watch("renderer.create_texture");
  g.watch("assets.loaded");
  ASSERT_EQ(g.eval("t = quarlo.assets.texture_from_pixels(1, 1, 'abcd') s = quarlo.assets.sound_from_samples(8000, 1, 'ab')"
                   " return tostring(t) ~= tostring(s)"),
            "ok: true");
  EXPECT_EQ(g.state().assets.size(), 2u);
  g.frame();
  g.dispatch();
  ASSERT_EQ(g.seen.size(), 2u);
  uint32_t texture_place = g.state().assets[0].kind == AssetKind::Texture ? 1 : 2;
  EXPECT_EQ(decode_create_texture(g.seen[0])->tag, 0x5c211a6e00000000u + texture_place);
  EXPECT_EQ(decode_asset_loaded(g.seen[1])->handle, (AssetHandle{0x5c210000 + 3 - texture_place, 2}))
      << "the place's second sound: the audio plugin tells it from the first";
  EXPECT_EQ(g.state().assets[texture_place - 1].state, AssetEntry::Pending);
}

TEST(Assets, ReleasesWaitForAnswersHoldersAndLoops) {
  struct Case {
    const char* name;
    const char* make;     // run first; the answers of entries 1 (a texture) and 2 (a sound) come after a frame
    bool answer_first;    // answer before `drop` runs, else after the first drained frame
    const char* drop;     // then a frame drains
    Released at_drop;     // what that frame released
    Released after;       // what the frame after the answers released
    const char* last = nullptr;  // then one more frame
    Released at_last = {};
    bool in_order = false;       // `after` in publish order, else sorted
  } cases[] = {
      {"dropped_before_the_answer", "t = quarlo.assets.texture_from_pixels(1, 1, 'abcd') s = quarlo.assets.sound_from_samples(8000, 1, 'ab')",
       false, "t, s = nil, nil collectgarbage()", {}, {"sound (9,2)", "texture (6,1)"}},
      {"made_again_before_the_drain", "t = quarlo.assets.texture_from_pixels(1, 1, 'abcd') s = quarlo.assets.sound_from_samples(8000, 1, 'ab')",
       true,
       "t, s = nil, nil collectgarbage()"
       " t, s = quarlo.assets.texture_from_pixels(1, 1, 'abcd'), quarlo.assets.sound_from_samples(8000, 1, 'ab')"
       " assert(tostring(t) == 'Texture(1)' and tostring(s) == 'Sound(2)')",
       {}, {}, "t, s = nil, nil collectgarbage()", {"sound (9,2)", "texture (6,1)"}},
      {"held_by_a_material", "t = quarlo.assets.texture_from_pixels(1, 1, 'abcd') m = quarlo.material.new({albedo = t})",
       true, "t = nil collectgarbage()", {}, {}, "m = nil collectgarbage()", {"texture (6,1)"}},
      {"held_by_a_map",
       "t = quarlo.assets.texture_from_pixels(1, 1, 'abcd') map = quarlo.map.build({sky = t, sectors = {{points = "
       "{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, floor = 0, ceiling = 3}}})",
       true, "t = nil collectgarbage()", {}, {}, "map = nil collectgarbage()", {"texture (6,1)"}},
      {"a_loop_waiting_for_its_sound", "t = quarlo.assets.texture_from_pixels(1, 1, 'abcd') s = quarlo.assets.sound_from_samples(8000, 1, 'ab')",
       false, "quarlo.audio.loop(s, 0) t, s = nil, nil collectgarbage()", {},
       {"texture (6,1)", "loop (9)", "sound (9,2)"}, nullptr, {}, true},  // the loop starts before the release
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseGame g;
    ASSERT_EQ(g.eval(c.make), "ok:");
    g.frame();
    bool has_sound = g.state().assets.size() > 1 && g.state().assets[1].kind == AssetKind::Sound;
    auto answer = [&] {
      g.answer_texture(1, true, {6, 1});
      if (has_sound) g.answer_sound(2, true, 9, 2);
    };
    if (c.answer_first) answer();
    ASSERT_EQ(g.eval(c.drop), "ok:");
    EXPECT_EQ(g.frame_releases(), c.at_drop);
    if (!c.answer_first) answer();
    EXPECT_EQ(g.frame_releases(c.in_order), c.after);
    if (c.last) {
      ASSERT_EQ(g.eval(c.last), "ok:");
      EXPECT_EQ(g.frame_releases(), c.at_last);
    }
    EXPECT_EQ(g.frame_releases(), Released{}) << "nothing more";
  }
}

}  // namespace
}  // namespace quarlo::script
