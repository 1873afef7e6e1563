#include "quarlo/game/project.h"

#include <gtest/gtest.h>

#include "quarlo/game/image_writer.h"
#include "quarlo/game/toml_table_view.h"
#include "test_files.h"

namespace quarlo {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::packed_game;
using testing::TempDir;
using testing::write_file;

struct Refusal {
  const char* name;
  const char* text;
  const char* want;
};

void expect_refusals(std::initializer_list<Refusal> cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse_project("/g", c.text);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.want);
  }
}

TEST(ParseProject, NameOnlyGivesEveryDefault) {
  auto p = parse_project("/games/pong", "name = \"Pong\"\n");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->root, "/games/pong");
  EXPECT_EQ(p->name, "Pong");
  EXPECT_EQ(p->entry, "main.tl");
  const WindowSettings& w = p->window;
  EXPECT_EQ(w.width, 1280u);
  EXPECT_EQ(w.height, 720u);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.pause_when_unfocused);
  EXPECT_EQ(w.max_fps, 0u);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_TRUE(w.vsync);
  EXPECT_EQ(w.world_scale, render::WorldScale::Fit);
  EXPECT_EQ(w.ui_scale, render::UiScale::Auto);
  EXPECT_EQ(w.ui_user_scale, 1.0f);
  EXPECT_FALSE(w.quality);
  EXPECT_EQ(p->net.port, 7777);
  EXPECT_EQ(p->net.key_env, "QUARLO_NET_TOKEN_KEY");
  EXPECT_FALSE(p->export_settings.name);
  EXPECT_TRUE(p->export_settings.exclude.empty());
  EXPECT_TRUE(p->game.empty());
}

TEST(ParseProject, ReadsEveryTable) {
  auto p = parse_project("/g", R"(
name = " Space Pong "
entry = "src/main.lua"

[window]
width = 640
height = 360
resizable = false
pause_when_unfocused = false
max_fps = 1000
fullscreen = true
vsync = false
world_scale = "integer"
ui_scale = "fit"
ui_user_scale = 3
quality = "retro"

[net]
port = 8080.0
bind = 5
room_linger_s = " 5 "
drain_s = 3600.0
max_rooms = 10000
control_port = "+9000"
key_env = "PONG_KEY"

[export]
version = "1.2"
controls = "arrows"
exclude = ["notes/", "*.psd"]
name = ""
built_at = "2024-05-01T10:00:00Z"
engine_commit = "abc123"
engine_version = "0.1.0"
platform = "linux-x86_64"
player_features = "windowed"

[game]
lives = 3
speeds = [1.5, 2]
[game.colors]
ball = "#ffffff"
)");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->name, " Space Pong ");
  EXPECT_EQ(p->entry, "src/main.lua");
  const WindowSettings& w = p->window;
  EXPECT_EQ(w.width, 640u);
  EXPECT_EQ(w.height, 360u);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.pause_when_unfocused);
  EXPECT_EQ(w.max_fps, 1000u);
  EXPECT_TRUE(w.fullscreen);
  EXPECT_FALSE(w.vsync);
  EXPECT_EQ(w.world_scale, render::WorldScale::Integer);
  EXPECT_EQ(w.ui_scale, render::UiScale::Fit);
  EXPECT_EQ(w.ui_user_scale, 3.0f);
  EXPECT_EQ(w.quality, render::QualityTier::Retro);
  EXPECT_EQ(p->net.port, 8080);
  EXPECT_EQ(p->net.bind, "5");
  EXPECT_EQ(p->net.room_linger_s, 5.0);
  EXPECT_EQ(p->net.drain_s, 3600.0);
  EXPECT_EQ(p->net.max_rooms, 10000u);
  EXPECT_EQ(p->net.control_port, std::optional<std::uint16_t>(9000));
  EXPECT_EQ(p->net.key_env, "PONG_KEY");
  EXPECT_EQ(p->export_settings.version, "1.2");
  EXPECT_EQ(p->export_settings.controls, "arrows");
  EXPECT_EQ(p->export_settings.exclude, (std::vector<std::string>{"notes/", "*.psd"}));
  EXPECT_EQ(p->export_settings.name, "");
  EXPECT_EQ(p->game.size(), 3u);
  const toml::table& game = toml_view(p->game);
  EXPECT_EQ(game["lives"].value<std::int64_t>(), 3);
  EXPECT_EQ(game["colors"]["ball"].value<std::string>(), "#ffffff");
}

TEST(ParseProject, RefusesTopLevelFaults) {
  expect_refusals({
      {"unknown_keys_sorted", "zeta = 1\nalpha = 2\nname = \"x\"",
       "unknown key `alpha` (expected one of: name, entry, window, net, export, game)"},
      {"unknown_before_missing_name", "Name = \"x\"", "unknown key `Name` (expected one of: name, entry, window, net, export, game)"},
      {"missing_name", "", "missing `name` (e.g. name = \"Pong\")"},
      {"name_integer", "name = 5", "`name` must be a string, got integer 5"},
      {"name_blank", "name = \"   \"", "`name` is empty"},
      {"name_tabs_and_newline", "name = \"\\t\\n\"", "`name` is empty"},
      {"entry_js", "name = \"x\"\nentry = \"main.js\"", "`entry` must end in .tl or .lua, got \"main.js\""},
      {"entry_upper_case", "name = \"x\"\nentry = \"MAIN.TL\"", "`entry` must end in .tl or .lua, got \"MAIN.TL\""},
      {"entry_escaped", "name = \"x\"\nentry = 'a\"b\\c'", R"(`entry` must end in .tl or .lua, got "a\"b\\c")"},
      {"entry_control", "name = \"x\"\nentry = \"a\\nb\\u001b\"", R"(`entry` must end in .tl or .lua, got "a\nb\u001B")"},
      {"entry_float", "name = \"x\"\nentry = 3.5", "`entry` must be a string, got float 3.5"},
      {"window_integer", "name = \"x\"\nwindow = 3", "`window` must be a table ([window]), got integer 3"},
      {"window_array", "name = \"x\"\nwindow = [1]", "`window` must be a table ([window]), got array [1]"},
      {"game_string", "name = \"x\"\ngame = \"g\"", "`game` must be a table ([game]), got string \"g\""},
  });
}

TEST(ParseProject, WritesValuesAsToml) {
  expect_refusals({
      {"whole_float", "name = 1280.0", "`name` must be a string, got float 1280.0"},
      {"short_float", "name = 0.1", "`name` must be a string, got float 0.1"},
      {"huge_float", "name = 1e300", "`name` must be a string, got float 1e+300"},
      {"negative_infinity", "name = -inf", "`name` must be a string, got float -inf"},
      {"nan", "name = nan", "`name` must be a string, got float nan"},
      {"negative_integer", "name = -12", "`name` must be a string, got integer -12"},
      {"hex_integer", "name = 0xff", "`name` must be a string, got integer 255"},
      {"boolean", "name = false", "`name` must be a string, got boolean false"},
      {"offset_datetime", "name = 1979-05-27T07:32:00Z", "`name` must be a string, got datetime 1979-05-27T07:32:00Z"},
      {"local_date", "name = 1979-05-27", "`name` must be a string, got datetime 1979-05-27"},
      {"local_time", "name = 07:32:00", "`name` must be a string, got datetime 07:32:00"},
      {"array", "name = [1, 'a', 2.5, true, []]", R"(`name` must be a string, got array [1, "a", 2.5, true, []])"},
      {"inline_table", "name = { a = 1, \"b c\" = { d = 'x' } }",
       R"(`name` must be a string, got table { a = 1, "b c" = { d = "x" } })"},
      {"empty_table", "name = {}", "`name` must be a string, got table {}"},
  });
}

TEST(ParseProject, RefusesWindowFaults) {
  const char* all_window_keys =
      "unknown key `window.title` (expected one of: window.width, window.height, window.resizable, "
      "window.pause_when_unfocused, window.max_fps, window.fullscreen, window.vsync, window.world_scale, "
      "window.ui_scale, window.ui_user_scale, window.quality)";
  expect_refusals({
      {"unknown_key", "name = \"x\"\n[window]\ntitle = \"t\"", all_window_keys},
      {"width_zero", "name = \"x\"\n[window]\nwidth = 0", "`window.width` must be 1..=16384 pixels, got 0"},
      {"height_too_big", "name = \"x\"\n[window]\nheight = 16385", "`window.height` must be 1..=16384 pixels, got 16385"},
      {"width_float", "name = \"x\"\n[window]\nwidth = 1280.0", "`window.width` must be an integer, got float 1280.0"},
      {"max_fps_1001", "name = \"x\"\n[window]\nmax_fps = 1001", "`window.max_fps` must be 0..=1000 (0: no cap), got 1001"},
      {"max_fps_negative", "name = \"x\"\n[window]\nmax_fps = -1", "`window.max_fps` must be 0..=1000 (0: no cap), got -1"},
      {"max_fps_string", "name = \"x\"\n[window]\nmax_fps = \"60\"", "`window.max_fps` must be an integer, got string \"60\""},
      {"max_fps_before_width", "name = \"x\"\n[window]\nwidth = 0\nmax_fps = 1001",
       "`window.max_fps` must be 0..=1000 (0: no cap), got 1001"},
      {"world_scale_case", "name = \"x\"\n[window]\nworld_scale = \"Fit\"",
       R"(`window.world_scale` must be "fit", "integer" or "expand", got "Fit")"},
      {"world_scale_blank", "name = \"x\"\n[window]\nworld_scale = \" fit\"",
       R"(`window.world_scale` must be "fit", "integer" or "expand", got " fit")"},
      {"world_scale_integer", "name = \"x\"\n[window]\nworld_scale = 1",
       R"(`window.world_scale` must be "fit", "integer" or "expand", got integer 1)"},
      {"ui_scale_name", "name = \"x\"\n[window]\nui_scale = \"none\"",
       R"(`window.ui_scale` must be "auto" or "fit", got "none")"},
      {"ui_user_scale_small", "name = \"x\"\n[window]\nui_user_scale = 0.25",
       "`window.ui_user_scale` must be 0.5..=3, got 0.25"},
      {"ui_user_scale_integer", "name = \"x\"\n[window]\nui_user_scale = 4", "`window.ui_user_scale` must be 0.5..=3, got 4"},
      {"ui_user_scale_nan", "name = \"x\"\n[window]\nui_user_scale = nan", "`window.ui_user_scale` must be 0.5..=3, got nan"},
      {"ui_user_scale_string", "name = \"x\"\n[window]\nui_user_scale = \"big\"",
       "`window.ui_user_scale` must be a number, got string \"big\""},
      {"quality_name", "name = \"x\"\n[window]\nquality = \"ultra\"",
       R"(`window.quality` must be "low", "medium", "high" or "retro", got "ultra")"},
      {"vsync_string", "name = \"x\"\n[window]\nvsync = \"yes\"", "`window.vsync` must be true or false, got string \"yes\""},
      {"resizable_integer", "name = \"x\"\n[window]\nresizable = 1", "`window.resizable` must be true or false, got integer 1"},
  });
}

TEST(ParseProject, RefusesNetFaults) {
  expect_refusals({
      {"not_a_table", "name = \"x\"\nnet = 5", "`net` must be a table ([net]), got integer"},
      {"unknown_key_before_values", "name = \"x\"\n[net]\nport = 70000\nzport = 1",
       "unknown key `net.zport` (expected one of: net.port, net.bind, net.public_addr, net.max_peers, net.max_rooms, "
       "net.room_linger_s, net.persist_every, net.persist_dir, net.drain_s, net.control_port, net.control_bind, "
       "net.key_env)"},
      {"port_too_big", "name = \"x\"\n[net]\nport = 70000", "`net.port` must be a whole number 0..=65535, got \"70000\""},
      {"port_fraction", "name = \"x\"\n[net]\nport = 8080.5", "`net.port` must be a whole number 0..=65535, got \"8080.5\""},
      {"max_peers_zero", "name = \"x\"\n[net]\nmax_peers = 0", "`net.max_peers` must be a whole number 1..=1024, got \"0\""},
      {"drain_fraction_over", "name = \"x\"\n[net]\ndrain_s = 3600.5", "`net.drain_s` must be seconds 0..=3600, got \"3600.5\""},
      {"linger_negative", "name = \"x\"\n[net]\nroom_linger_s = -1",
       "`net.room_linger_s` must be seconds 0..=86400, got \"-1\""},
      {"persist_nan", "name = \"x\"\n[net]\npersist_every = nan", "`net.persist_every` must be seconds 0..=86400, got \"nan\""},
      {"persist_infinity_text", "name = \"x\"\n[net]\npersist_every = \"inf\"",
       "`net.persist_every` must be seconds 0..=86400, got \"inf\""},
      {"boolean_first_in_key_order", "name = \"x\"\n[net]\nport = \"x\"\nbind = true",
       "`net.bind` must be a string or a number, got boolean"},
      {"array_value", "name = \"x\"\n[net]\nport = [1]", "`net.port` must be a string or a number, got array"},
  });
}

TEST(ParseProject, RefusesExportFaults) {
  expect_refusals({
      {"not_a_table", "name = \"x\"\nexport = \"x\"", "`export` must be a table ([export]), got string \"x\""},
      {"unknown_key", "name = \"x\"\n[export]\ntitle = \"t\"",
       "unknown key `export.title` (expected one of: export.version, export.controls, export.exclude, export.name, "
       "export.built_at, export.engine_version, export.engine_commit, export.player_features, export.platform)"},
      {"bare_datetime", "name = \"x\"\n[export]\nbuilt_at = 1979-05-27T07:32:00Z",
       "`export.built_at` must be a string, got datetime 1979-05-27T07:32:00Z"},
      {"version_float", "name = \"x\"\n[export]\nversion = 1.0", "`export.version` must be a string, got float 1.0"},
      {"string_keys_before_exclude", "name = \"x\"\n[export]\nexclude = \"a\"\nplatform = 1",
       "`export.platform` must be a string, got integer 1"},
      {"exclude_string", "name = \"x\"\n[export]\nexclude = \"a\"", "`export.exclude` must be a list of paths, got string \"a\""},
      {"exclude_blank_element", "name = \"x\"\n[export]\nexclude = [\"a\", \" \", 3]",
       "`export.exclude` must be a list of non-empty paths, got \" \""},
      {"exclude_number_element", "name = \"x\"\n[export]\nexclude = [\"a\", 3]",
       "`export.exclude` must be a list of non-empty paths, got 3"},
  });
}

TEST(ParseProject, InvalidTomlKeepsTheReadersDescription) {
  for (const char* text : {"name = ", "name = \"x\"\nname = \"y\"", "[window\n", "name = \"\xFF\""}) {
    SCOPED_TRACE(text);
    auto p = parse_project("/g", text);
    ASSERT_FALSE(p);
    const std::string& m = p.error();
    EXPECT_EQ(m.rfind("invalid TOML\n", 0), 0u) << m;
    EXPECT_NE(m.find("line "), std::string::npos) << m;
    EXPECT_GT(m.size(), std::string("invalid TOML\n").size());
    EXPECT_NE(m.back(), '\n');
  }
}

// `n` copies of `part` joined by `sep`, between `open` and `close`.
std::string repeated(size_t n, std::string_view part, std::string_view sep, std::string_view open = "",
                     std::string_view close = "") {
  std::string out(open);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += sep;
    out += part;
  }
  return out + std::string(close);
}

std::string nested(size_t n, std::string_view open, std::string_view inner, std::string_view close) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += open;
  out += inner;
  for (size_t i = 0; i < n; ++i) out += close;
  return out;
}

// Nesting is refused before the parser (or any conversion) recurses; the limit is 64 levels counted
// from the top table, every form of nesting adding up.
TEST(ParseProject, RefusesTablesNestedPast64Levels) {
  const std::string name = "name = \"x\"\n";
  const struct {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"50,000-part dotted key", name + repeated(50000, "k", ".") + " = 1\n", true},
      {"5,000 parts under [game]", name + "[game]\n" + repeated(5000, "k", ".") + " = 1\n", true},
      {"65-part table header", name + repeated(65, "k", ".", "[", "]\n"), true},
      {"array of tables header", name + repeated(65, "k", ".", "[[", "]]\n"), true},
      {"inline tables", name + "game = " + nested(65, "{a = ", "1", "}") + "\n", true},
      {"arrays", name + "[game]\nv = " + nested(65, "[", "1", "]") + "\n", true},
      {"header and key add up", name + repeated(40, "k", ".", "[", "]\n") + repeated(30, "k", ".") + " = 1\n", true},
      {"64 levels", name + "[game]\n" + repeated(63, "k", ".") + " = 1\n", false},
      {"dots in strings, values and comments", name + "[game]\n\"" + repeated(100, "k", ".") + "\" = 1.5\n# " +
                                                   repeated(100, "k", ".") + "\ns = '" + repeated(100, "k", ".") + "'\n",
       false},
      {"inline table closed before the next key", name + "[game]\n" + repeated(60, "a = {b = 1}", "\n") + "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse_project("/g", c.text);
    if (c.refused) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error(), "tables nest deeper than 64 levels");
    } else {
      EXPECT_TRUE(p || p.error().rfind("invalid TOML", 0) == 0) << p.error();
      EXPECT_NE(p ? std::string() : p.error(), "tables nest deeper than 64 levels");
    }
  }
}

TEST(ReadProject, FramesItsMessagesWithTheFile) {
  TempDir dir;
  std::string toml = (dir / "quarlo.toml").string();
  EXPECT_EQ(read_project(dir / "absent").error(), (dir / "absent").string() + ": not a directory");
  EXPECT_EQ(read_project(dir.path()).error(),
            toml + ": not found; a game directory needs one (start from `quarlo new <dir>`)");
  fs::create_directory(dir / "quarlo.toml");
  EXPECT_EQ(read_project(dir.path()).error(), toml + ": cannot read: Is a directory");
  fs::remove(dir / "quarlo.toml");
  write_file(dir / "quarlo.toml", "name = \"\xC3\x28\"");
  EXPECT_EQ(read_project(dir.path()).error(), toml + ": cannot read: the file is not UTF-8 text");
  write_file(dir / "quarlo.toml", "name = 5");
  EXPECT_EQ(read_project(dir.path()).error(), toml + ": `name` must be a string, got integer 5");
  write_file(dir / "quarlo.toml", repeated(100, "k", ".") + " = 1");
  EXPECT_EQ(read_project(dir.path()).error(), toml + ": tables nest deeper than 64 levels");
  write_file(dir / "quarlo.toml", "name = \"Pong\"");
  auto p = read_project(dir.path());
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->root, dir.path());
}

TEST(LoadProject, GameDirectoryEntryFallsBackToLua) {
  TempDir dir;
  write_file(dir / "quarlo.toml", "name = \"Pong\"\nentry = \"src/main.tl\"");
  auto missing = load_project(DirectoryGameSource{dir.path()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (dir / "quarlo.toml").string() + ": entry file \"src/main.tl\" not found (" +
                                 (dir / "src/main.tl").string() + ")");
  write_file(dir / "src/main.lua", "return {}");
  auto lua = load_project(DirectoryGameSource{dir.path()});
  ASSERT_TRUE(lua) << lua.error();
  EXPECT_EQ(lua->entry, "src/main.lua");
  write_file(dir / "src/main.tl", "return {}");
  auto teal = load_project(DirectoryGameSource{dir.path()});
  ASSERT_TRUE(teal) << teal.error();
  EXPECT_EQ(teal->entry, "src/main.tl");
  EXPECT_EQ(entry_path(*teal), dir / "src/main.tl");
}

TEST(LoadProject, GameImage) {
  auto source = [](std::vector<std::uint8_t> bytes) {
    auto image = read_game_image(std::move(bytes));
    QUARLO_CHECK(image.ok(), "test image must read");
    return GameSource(ImageGameSource{"/opt/pong/play", std::move(*image)});
  };
  auto good = load_project(source(packed_game()));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->root, "/opt/pong/play");
  EXPECT_EQ(good->entry, "main.lua");

  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::string want;
  } cases[] = {
      {"teal_entry", packed_game("name = \"Pong\""),
       "the game image has no compiled entry main.tl (quarlo.toml's entry)"},
      {"plain_file_entry", packed_game("name = \"Pong\"\nentry = \"art/ball.lua\""),
       "the game image has no compiled entry art/ball.lua (quarlo.toml's entry)"},
      {"bad_project", packed_game("name = 1"), "the game image's quarlo.toml: `name` must be a string, got integer 1"},
      {"project_not_utf8", packed_game("name = \"\xFF\""), "the image's quarlo.toml is not UTF-8"},
      {"other_lua", encode_game_image("Lua 5.3", player_bytecode_header(), std::vector<ImageFile>{
                                          {EntryKind::ProjectFile, "quarlo.toml", bytes_of("name = 1")}}),
       "the game was compiled for Lua 5.3 (Lua 5.4 bytecode, 8-byte integers, 8-byte floats, little-endian), but "
       "this player runs Lua 5.4 (Lua 5.4 bytecode, 8-byte integers, 8-byte floats, little-endian); export the game "
       "again with the quarlo that matches this player"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = load_project(source(c.image));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.want);
  }
}

}  // namespace
}  // namespace quarlo
