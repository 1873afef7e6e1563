// Game files for the namespaces: confined to the game directory, or read from the packed image; the
// shared routines that read them and encode values.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <filesystem>

#include "game_dir.h"
#include "game_file_reads.h"
#include "json_conversion.h"
#include "packed.h"
#include "channel_bytes.h"
#include "ns/image/ellipse_distance.h"
#include "ns/save/save.h"
#include "ns/synth/tone_fields.h"
#include "script_state.h"
#include "test_state.h"

#include <lua.hpp>
#include <nlohmann/json.hpp>

namespace quarlo::script {
namespace {

namespace fs = std::filesystem;
using testing::GameDir;

SharedEntries image_of(std::vector<std::pair<std::string, std::string>> files) {
  std::sort(files.begin(), files.end());
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  for (auto& f : files) bytes->insert(bytes->end(), f.second.begin(), f.second.end());
  auto list = std::make_shared<SharedEntryList>();
  size_t at = 0;
  for (auto& f : files) {
    list->entries.push_back({f.first, std::span(bytes->data() + at, f.second.size())});
    at += f.second.size();
  }
  list->bytes = bytes;
  return list;
}

TEST(GameFiles, DirectoryReadsStayInsideTheGame) {
  GameDir dir;
  dir.write("maps/one.txt", "map one");
  dir.write("../secret.txt", "outside");
  fs::create_symlink(dir.root() / ".." / "secret.txt", dir.root() / "link.txt");
  ScriptState s;
  s.game_dir = dir.root();
  const std::string root = dir.root().string();
  const struct {
    const char* path;
    std::string want;  // "ok: text" or the error
  } cases[] = {
      {"maps/one.txt", "ok: map one"},
      {"./maps/../maps/one.txt", "ok: map one"},
      {"../secret.txt", "path '../secret.txt' leads outside the game directory " + root},
      {"maps/../../secret.txt", "path 'maps/../../secret.txt' leads outside the game directory " + root},
      {"link.txt", "path 'link.txt' leads outside the game directory " + root},
      {"/etc/passwd", "path '/etc/passwd' is absolute; game files are named relative to the game directory"},
      {"", "path '' is empty"},
      {"missing.txt", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto text = read_game_text(s, c.path);
    EXPECT_EQ(text ? "ok: " + *text : text.error(), c.want);
    auto bytes = read_game_bytes(s, c.path);
    EXPECT_EQ(bytes.ok(), text.ok());
  }
  dir.write("bin.dat", "\xff\x01");
  EXPECT_EQ(read_game_text(s, "bin.dat").error(), "not valid UTF-8 text");
  EXPECT_EQ(read_game_bytes(s, "bin.dat").value(), (std::vector<uint8_t>{0xff, 0x01}));
}

TEST(GameFiles, PackedReadsComeFromTheImage) {
  GameDir dir;
  dir.write("quarlo.toml", "name = 'beside'\n");
  ScriptState s;
  s.game_dir = dir.root();
  s.image = image_of({{"quarlo.toml", "name = 'packed'\n"}, {"raw.bin", "\xff"}, {"main.lua", "chunk"}});
  EXPECT_EQ(read_game_text(s, "quarlo.toml").value(), "name = 'packed'\n");
  EXPECT_EQ(read_game_text(s, "./quarlo.toml").value(), "name = 'packed'\n");
  EXPECT_EQ(read_game_text(s, "././quarlo.toml").value(), "name = 'packed'\n");
  EXPECT_EQ(read_game_text(s, "raw.bin").error(), "not UTF-8 text");
  EXPECT_EQ(read_game_bytes(s, "raw.bin").value(), std::vector<uint8_t>{0xff});
  EXPECT_EQ(read_game_bytes(s, "nope").error(), "not in the game image");
  EXPECT_EQ(image_entry_source(*s.image, "main.tl").error(), "the game image's entry must be compiled Lua (.lua), got main.tl");
  EXPECT_EQ(image_entry_source(*s.image, "./main.lua").error(), "the entry ./main.lua is not in the game image");
  EXPECT_EQ(image_entry_source(*s.image, "main.lua").value().size(), 5u);
}

TEST(ScriptRoutines, ByteEncodingsCurvesAndEllipses) {
  EXPECT_EQ(unorm8_from_f32(0.5f), 128);
  EXPECT_EQ(unorm8_from_f32(-3), 0);
  EXPECT_EQ(unorm8_from_f32(2), 255);
  EXPECT_EQ(unorm8_from_f32(NAN), 0);
  // Four channels at once give each channel's byte: the edges, the halves just either side of a
  // rounding step, and a sweep through the float bit patterns in every lane.
  auto one_by_one = [](const std::array<float, 4>& c) {
    return std::array<uint8_t, 4>{unorm8_from_f32(c[0]), unorm8_from_f32(c[1]), unorm8_from_f32(c[2]),
                                  unorm8_from_f32(c[3])};
  };
  const float half_step = 0.5f / 255.0f;
  const std::array<float, 4> edges[] = {
      {0.0f, -0.0f, 1.0f, 2.0f},
      {NAN, -NAN, INFINITY, -INFINITY},
      {std::nextafter(half_step, 0.0f), half_step, std::nextafter(half_step, 1.0f), 1e-45f},
      {std::nextafter(1.0f, 0.0f), 254.5f / 255.0f, 127.5f / 255.0f, std::nextafter(127.5f / 255.0f, 0.0f)},
  };
  for (const auto& c : edges) EXPECT_EQ(unorm8x4_from_f32(c), one_by_one(c)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
  int mismatches = 0;
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093) {
    std::array<float, 4> c;
    for (uint32_t lane = 0; lane < 4; ++lane) c[lane] = std::bit_cast<float>(static_cast<uint32_t>(bits * (lane + 1)));
    mismatches += unorm8x4_from_f32(c) != one_by_one(c);
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(snorm8_from_f32(-1), -127);
  EXPECT_EQ(snorm8_from_f32(1), 127);
  EXPECT_EQ(snorm8_from_f32(0.5f), 64);
  EXPECT_EQ(snorm8_from_f32(-5), -127);
  EXPECT_EQ(snorm8_to_f32(127), 1.0f);
  EXPECT_NEAR(snorm8_to_f32(-128), -1.0079f, 1e-4);
  EXPECT_EQ(curve_from_name("linear"), 0);
  EXPECT_EQ(curve_from_name("lin"), 0);
  EXPECT_EQ(curve_from_name("exp"), 1);
  EXPECT_EQ(curve_from_name("Linear"), 2);
  EXPECT_EQ(ellipse_inside_distance(0, 0, 4, 2), 2);
  EXPECT_EQ(ellipse_inside_distance(4, 0, 4, 2), 0);
  EXPECT_GT(ellipse_inside_distance(1, 0, 4, 2), 0);
  EXPECT_LT(ellipse_inside_distance(5, 0, 4, 2), 0);
  ToneFields tone = default_voice_fields(3);
  EXPECT_EQ(tone.waveform, 3);
  EXPECT_EQ(tone.partials, (std::vector<std::pair<double, double>>{{1.0, 1.0}}));
  EXPECT_EQ(tone.width, 0.5);
}

TEST(ScriptRoutines, ProjectQualityTier) {
  const struct {
    const char* text;
    int want;
  } cases[] = {
      {"[window]\nquality = \"high\"\n", 2},
      {"name = 'x'\n[window]\nwidth = 640\n  quality   =   \"retro\"  # looks\n", 3},
      {"quality = \"high\"\n[window]\n", 255},
      {"[window]\nquality = \"ultra\"\n", 255},
      {"[net]\nquality = \"low\"\n", 255},
      {"[window]\nquality = high\n", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(read_quality_setting(c.text), c.want) << c.text;
  GameDir dir;
  ScriptState s;
  s.game_dir = dir.root();
  EXPECT_EQ(project_quality_tier(s), 255);  // no quarlo.toml
  dir.write("quarlo.toml", "[window]\nquality = \"medium\"\n");
  EXPECT_EQ(project_quality_tier(s), 1);
}

TEST(StateServices, JsonTablesAndSaveTimes) {
  auto parse = [](std::string_view text) {
    return parse_json_table(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(parse("[1, 2]")->dump(), "[1,2]");
  EXPECT_EQ(parse("{\"a\": true}")->dump(), "{\"a\":true}");
  EXPECT_FALSE(parse("5"));
  EXPECT_FALSE(parse("\"text\""));
  EXPECT_FALSE(parse("null"));
  EXPECT_FALSE(parse("{"));

  lua_State* L = luaL_newstate();
  ScriptState s;
  test_record_save_write(s, "slot1");  // outside test mode: nothing
  push_save_modified_time(L, s, "slot1", 1700000000);
  EXPECT_TRUE(lua_isinteger(L, -1));
  EXPECT_EQ(lua_tointeger(L, -1), 1700000000);
  push_save_modified_time(L, s, "slot1", std::nullopt);
  EXPECT_TRUE(lua_isnil(L, -1));
  s.test = std::make_shared<TestState>();
  s.test->clock = 3.5;
  test_record_save_write(s, "slot1");
  push_save_modified_time(L, s, "slot1", 1700000000);
  EXPECT_FALSE(lua_isinteger(L, -1));
  EXPECT_EQ(lua_tonumber(L, -1), 3.5);
  lua_close(L);
}

}  // namespace
}  // namespace quarlo::script
