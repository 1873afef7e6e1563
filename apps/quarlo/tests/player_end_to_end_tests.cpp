// End to end: the built player copied into scratch folders as a user would have it, beside a game
// folder, with an image appended, with no game, with a broken project, and run with HOME pointing into
// the scratch folder. No display: windowed runs find no window system and fail the way they would.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <span>
#include <thread>

#include "lua_chunks.h"
#include "quarlo/game/bytecode_check.h"
#include "quarlo/game/image_writer.h"
#include "quarlo/net/token.h"
#include "quarlo/netcode/client.h"
#include "quarlo/netcode/connect_token.h"
#include "quarlo/player/args.h"
#include "quarlo/player/error_scene.h"
#include "player_install.h"
#include "quarlo/testing/flac_bytes.h"
#include "quarlo/testing/udp_flood.h"
#include "quarlo/wav/wav_header.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using testing::lua_bytecode;
using testing::read_file;
using testing::run_program;
using testing::RunResult;
using testing::TempDir;
using testing::write_file;
using testing::free_udp_port;
using testing::has_message;
using testing::hello_lua;
using testing::HostedRun;
using testing::Install;
using testing::messages;

std::string version_line() {
  return fmt::format("quarlo-player 0.1.0 commit {} features {}", QUARLO_EXPECTED_COMMIT, build_features());
}

TEST(PlayerEndToEnd, HelpVersionAndRejectedCommandLines) {
  Install p;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--help"}, 0, std::string(usage_text), ""},
      {{"-h", "--bogus"}, 0, std::string(usage_text), ""},
      {{"--version"}, 0, version_line() + "\n", ""},
      {{"--bogus", "--version"}, 2, "", fmt::format("unknown argument \"--bogus\"\n\n{}\n", usage_text)},
      {{"--port=1"}, 2, "", fmt::format("--port goes with --host\n\n{}\n", usage_text)},
      {{"--join=127.0.0.1:99999"}, 2, "", fmt::format("--join expects a port 1..65535, got \"99999\"\n\n{}\n", usage_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    RunResult r = p.run(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(p.home));  // nothing written before the command line is read
}

TEST(PlayerEndToEnd, GameDirectoryRunsAndKeepsThePreviousLog) {
  Install p;
  // The entry names main.tl; only main.lua is there, which runs in its place.
  p.game("name = \"Pong\"\nentry = \"main.tl\"\n[export]\nname = \"Pong: Deluxe!\"\n");
  RunResult first = p.run({"--headless", "--max-frames=3"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "");
  fs::path data = p.data("Pong Deluxe");
  std::string log = read_file(data / "player.log");
  std::vector<std::string> m = messages(log);
  ASSERT_GE(m.size(), 4u) << log;
  EXPECT_EQ(m[0], "[player] " + version_line());
  EXPECT_EQ(m[1], "[player] game " + (p.dir / "game").string());
  EXPECT_EQ(m[2], "[player] saves " + (data / "saves").string());
  EXPECT_EQ(m[3].rfind("[player] seed ", 0), 0u);
  EXPECT_TRUE(has_message(log, "[host] plugin 'player_watch' booted (owner 5)"));
  EXPECT_TRUE(has_message(log, "[host] frame limit reached (3), exiting"));
  EXPECT_TRUE(has_message(log, "[script] loaded " + (p.dir / "game" / "main.lua").string())) << log;
  // The engine's detail stays in the file: a quiet game's run says only where the log is.
  EXPECT_EQ(first.err, "the log is " + (data / "player.log").string() + "\n");
  EXPECT_NE(log.find(" INFO  player] "), std::string::npos);

  RunResult second = p.run({"--headless", "--max-frames=1", "--mute"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(read_file(data / "player.previous.log"), log);
  EXPECT_NE(messages(read_file(data / "player.log"))[3], m[3]);  // a new seed each run
}

// Standard error by default: the game's own lines, the warnings and errors, and where the log is; the
// file has everything. With QUARLO_LOG both have every line that passes it.
TEST(PlayerEndToEnd, StandardErrorShowsTheGamesLinesWarningsAndTheLogFile) {
  Install p;
  p.game("name = \"Chatty\"\nentry = \"main.lua\"\n",
         "local quarlo = require(\"quarlo\")\nlocal Game = {}\nfunction Game.load()\n  print(\"hello from the game\")\n"
         "  quarlo.log.warn(\"low on gold\")\n  quarlo.log.error(\"out of gold\")\nend\nreturn Game\n");
  fs::path log_path = p.data("Chatty") / "player.log";
  RunResult brief = p.run({"--headless", "--max-frames=3"});
  EXPECT_EQ(brief.exit_code, 0) << brief.err;
  std::vector<std::string> lines = messages(brief.err);
  ASSERT_GE(lines.size(), 3u) << brief.err;
  EXPECT_EQ(lines[0], "[main.lua] hello from the game") << brief.err;
  EXPECT_EQ(lines[1], "[main.lua] low on gold") << brief.err;
  EXPECT_EQ(lines[2], "[main.lua] out of gold") << brief.err;
  EXPECT_EQ(lines.back(), "the log is " + log_path.string());
  EXPECT_LE(lines.size(), 5u) << brief.err;
  EXPECT_EQ(brief.err.find(" INFO  host] "), std::string::npos) << brief.err;
  std::string log = read_file(log_path);
  EXPECT_TRUE(has_message(log, "[host] frame limit reached (3), exiting")) << log;
  EXPECT_TRUE(has_message(log, "[main.lua] hello from the game")) << log;

  Install full;
  full.game("name = \"Chatty\"\nentry = \"main.lua\"\n", "print(\"hi\")\nreturn {}\n");
  full.env["QUARLO_LOG"] = "info";
  RunResult all = full.run({"--headless", "--max-frames=3"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  fs::path full_log = full.data("Chatty") / "player.log";
  EXPECT_EQ(all.err, read_file(full_log) + "the log is " + full_log.string() + "\n");
}

constexpr std::string_view maps_lua = R"(local quarlo = require("quarlo")
local Game = {}
local function square(x0, y0, x1, y1) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}} end
local function say(...) local t = {} for i = 1, select("#", ...) do t[i] = tostring(select(i, ...)) end quarlo.log.info(table.concat(t, " ")) end
function Game.load()
  local grid = {sectors = {}, things = {{type = "player", x = 2, y = 2}}}
  for j = 0, 39 do for i = 0, 24 do
    grid.sectors[#grid.sectors + 1] = {points = square(4 * i, 4 * j, 4 * i + 4, 4 * j + 4), floor = 0, ceiling = 3}
  end end
  local g = quarlo.map.build(grid)
  local p = g:path(1, 2)
  say("grid", g:sectors(), g:sector_at(2, 2), g:sector_at(98, 158), g:sight(2, 2, 1, 98, 2, 1), #p, p[1][1], p[1][2])
  local m = quarlo.map.build({sectors = {
      {points = square(0, 0, 4, 4), floor = 0, ceiling = 3},
      {points = square(4, 1, 5, 3), floor = 0, ceiling = 0},
      {points = square(5, 0, 9, 4), floor = 0, ceiling = 3}},
    things = {{type = "player", x = 1, y = 2}}})
  local b = {}
  m:place(b, 3, 2)
  local hit = m:move(b, 3, 0)
  say("shut", m:sectors(), m:sector_at(4.5, 2), m:sight(1, 2, 1, 7, 2, 1), m:path(1, 3), b.sector, hit.back)
  m:move_plane(2, "ceiling", 2.5, 10)
  local stopped = m:update(1)
  local route = m:path(1, 3)
  hit = m:move(b, 3, 0)
  local t = m:trace(1, 2, 1, 0, 0, -1, 10)
  m:set_light(3, 0.3)
  say("open", stopped[1], m:ceiling(2), m:sight(1, 2, 1, 7, 2, 1), #route, b.sector, hit, t.kind, t.z,
      string.format("%.17g", m:light(3)), #quarlo.map.check({sectors = {{points = square(0, 0, 1, 1), floor = 0, ceiling = 1}}}))
end
return Game
)";

TEST(PlayerEndToEnd, AHeadlessGameBuildsAndQueriesMaps) {
  Install p;
  p.game("name = \"Maps\"\n", maps_lua);
  RunResult r = p.run({"--headless", "--max-frames=2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_file(p.data("Maps") / "player.log");
  EXPECT_TRUE(has_message(log, "[main.lua] grid 1000 1 1000 true 1 4.0 2.0")) << log;
  EXPECT_TRUE(has_message(log, "[main.lua] shut 3 2 false nil 1 2")) << log;
  EXPECT_TRUE(has_message(log, "[main.lua] open 2 2.5 true 2 3 nil floor 0.0 0.30000001192092896 1")) << log;  // the one problem: no player
  EXPECT_TRUE(has_message(log, "[map] built 1000 sectors, ")) << log;
}

// A frame asks nothing of Lua's collector by itself: after a full collection it rests until the game's
// garbage has grown the heap enough, so an object dropped then is not collected while the frames make
// little garbage. (An engine that stopped and restarted the collector around its own work each frame
// would make it step at every frame and finish a cycle within a few.)
TEST(PlayerEndToEnd, FramesLeaveTheCollectorAtRest) {
  Install p;
  p.game("name = \"Collector\"\n",
         "local Game = {}\nlocal collected = 0\n"
         "function Game.load()\n"
         "  collectgarbage('collect')\n"
         "  setmetatable({}, { __gc = function() collected = collected + 1 end })\n"
         "end\n"
         "function Game.update() local garbage = { 1, 2, 3 } end\n"
         "function Game.unload() print('collected ' .. collected) end\n"
         "return Game\n");
  RunResult r = p.run({"--headless", "--max-frames=120"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_file(p.data("Collector") / "player.log");
  EXPECT_TRUE(has_message(log, "[main.lua] collected 0")) << log;
}

TEST(PlayerEndToEnd, AppendedImageRuns) {
  Install p;
  std::vector<uint8_t> chunk = lua_bytecode(hello_lua);
  ASSERT_FALSE(chunk.empty());
  std::string project = "name = \"Packed\"\nentry = \"main.lua\"\n";
  std::vector<ImageFile> files{
      {EntryKind::CompiledChunk, "main.lua", chunk},
      {EntryKind::ProjectFile, "quarlo.toml", {project.begin(), project.end()}},
      {EntryKind::PlainFile, "art/ball.png", {0x89, 'P', 'N', 'G'}},
  };
  std::string bytes = read_file(p.program);
  std::vector<uint8_t> program(bytes.begin(), bytes.end());
  append_game_image(program, encode_game_image(lua_version_name(), player_bytecode_header(), files));
  write_file(p.program, std::string_view(reinterpret_cast<const char*>(program.data()), program.size()));

  RunResult r = p.run({"--headless", "--max-frames=2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_file(p.data("Packed") / "player.log");
  EXPECT_TRUE(has_message(log, "[player] game " + p.program.string() + " (image: 3 files, 1 modules")) << log;
  EXPECT_TRUE(has_message(log, "[script] loaded ")) << log;  // the entry ran from the image
}

TEST(PlayerEndToEnd, NoGameHeadlessSaysWhereTheLogIs) {
  Install p;
  RunResult r = p.run({"--headless"});
  EXPECT_EQ(r.exit_code, 1);
  fs::path data = p.data("quarlo");  // no project: named after the program file
  std::string log = read_file(data / "player.log");
  EXPECT_TRUE(has_message(log, "[player] " + version_line()));
  EXPECT_TRUE(has_message(log, "[player] saves "));
  EXPECT_FALSE(has_message(log, "[player] game "));
  EXPECT_TRUE(has_message(log, "[player] no game: ")) << log;
  std::string tail = "the log is " + (data / "player.log").string() + "\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_FALSE(fs::exists(data / "error-scene"));
  EXPECT_FALSE(fs::exists(data / "saves"));
}

TEST(PlayerEndToEnd, BrokenProjectShowsTheErrorSceneInProcess) {
  Install p;
  write_file(p.dir / "game" / "quarlo.toml", "name = \"Pong\"\nentry = 5\n");
  RunResult r = p.run({});
  EXPECT_EQ(r.exit_code, 1);
  fs::path data = p.data("quarlo");
  std::string log = read_file(data / "player.log");
  std::string message = "[player] " + (p.dir / "game" / "quarlo.toml").string() + ": ";
  EXPECT_TRUE(has_message(log, message)) << log;
  EXPECT_TRUE(has_message(log, "[player] game " + (p.dir / "game").string()));  // found, though not loaded
  std::string scene = read_file(data / "error-scene" / "main.lua");
  EXPECT_NE(scene.find("  \"quarlo could not start\",\n"), std::string::npos) << scene;
  EXPECT_NE(scene.find(lua_quote((data / "player.log").string())), std::string::npos) << scene;
  // This build has no window system here: the scene's host run fails, and the run still ends with 1.
  EXPECT_TRUE(has_message(log, "[host] platform init failed")) << log;

  // The scene's own run, as the child after a host run starts it: appends to the log.
  RunResult scene_run = p.run({"--error-scene"});
  EXPECT_EQ(scene_run.exit_code, 1);
  std::string after = read_file(data / "player.log");
  EXPECT_EQ(after.rfind(log, 0), 0u);
  EXPECT_GT(after.size(), log.size());
  EXPECT_FALSE(has_message(after.substr(log.size()), "[player] "));

  // Run headless for a few frames, the scene's main.lua loads as a game.
  RunResult headless_scene = p.run({"--error-scene", "--headless", "--max-frames=2"});
  EXPECT_EQ(headless_scene.exit_code, 1);
  std::string scene_log = read_file(data / "player.log").substr(after.size());
  EXPECT_TRUE(has_message(scene_log, "[quarlo: could not start] booting")) << scene_log;
  EXPECT_TRUE(has_message(scene_log, "[script] loaded " + (data / "error-scene" / "main.lua").string())) << scene_log;
  EXPECT_FALSE(has_message(scene_log, "[script] load failed")) << scene_log;
}

TEST(PlayerEndToEnd, FailuresBeforeTheHostEndInTheErrorScene) {
  struct Case {
    const char* name;
    std::string project;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string want;    // the logged error, after "[player] "
    std::string folder;  // the data folder's name
  } cases[] = {
      // The project does not load, so the data folder is named after the program.
      {"entry outside the game", "name = \"Pong\"\nentry = \"../outside.lua\"\n", {}, {"--headless"},
       "path '../outside.lua' leads outside the game directory ", "quarlo"},
      {"network override", "name = \"Pong\"\nentry = \"main.lua\"\n", {{"QUARLO_NET_PORT", "nope"}}, {"--headless"},
       "QUARLO_NET_PORT", "Pong"},
      {"token key", "name = \"Pong\"\nentry = \"main.lua\"\n", {{"QUARLO_NET_TOKEN_KEY", std::string(63, 'e')}},
       {"--headless", "--host"}, "QUARLO_NET_TOKEN_KEY: a key is 32 bytes as 64 hex digits or base64", "Pong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install p;
    p.game(c.project);
    write_file(p.dir / "outside.lua", hello_lua);
    for (const auto& [k, v] : c.env) p.env[k] = v;
    RunResult r = p.run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    std::string log = read_file(p.data(c.folder) / "player.log");
    EXPECT_TRUE(has_message(log, "[player] " + c.want)) << log;
    EXPECT_EQ(log.find(std::string(63, 'e')), std::string::npos);  // a key's text is never logged
    EXPECT_FALSE(has_message(log, "[host] "));
  }
}

TEST(PlayerEndToEnd, WindowlessHostFailureAndNoHome) {
  Install p;
  p.game("name = \"Pong\"\nentry = \"main.lua\"\n");
  p.env.erase("HOME");  // no per-user folder: the log goes beside the program
  RunResult r = p.run({"--max-frames=2"});
  EXPECT_EQ(r.exit_code, 1);
  std::string tail = "the log is " + (p.dir / "player.log").string() + "\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  std::string log = read_file(p.dir / "player.log");
  EXPECT_TRUE(has_message(log, "[player] saves " + (p.dir / "saves").string())) << log;
}

}  // namespace
}  // namespace quarlo::player

namespace quarlo::player {
namespace {

constexpr std::string_view raising_lua = "local Game = {}\nfunction Game.load()\n  error(\"no level file\")\nend\nreturn Game\n";

TEST(PlayerEndToEnd, GameLoadThatRaisesEndsTheRunWithItsErrors) {
  Install p;
  p.game("name = \"Boom\"\nentry = \"main.lua\"\n", raising_lua);
  RunResult r = p.run({"--headless", "--max-frames=600"});
  EXPECT_EQ(r.exit_code, 1);
  fs::path data = p.data("Boom");
  std::string log = read_file(data / "player.log");
  EXPECT_NE(log.find("] [player] The game stopped while loading:\nmain.lua:3: no level file\n"), std::string::npos) << log;
  EXPECT_TRUE(has_message(log, "[host] quit requested, exiting")) << log;  // the watch stopped the run
  std::string tail = "the log is " + (data / "player.log").string() + "\n";
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_FALSE(fs::exists(data / "error-scene"));  // headless: no scene

  // A filter that hides the script's lines does not hide the failure from the watch: the run still
  // ends in the error scene, with the hidden errors.
  p.env["QUARLO_LOG"] = "script=off";
  RunResult hidden = p.run({"--headless", "--max-frames=600"});
  EXPECT_EQ(hidden.exit_code, 1) << hidden.err;
  std::string hidden_log = read_file(data / "player.log");
  EXPECT_NE(hidden_log.find("] [player] The game stopped while loading:\nmain.lua:3: no level file\n"), std::string::npos)
      << hidden_log;
  EXPECT_FALSE(has_message(hidden_log, "[script] ")) << hidden_log;
}

TEST(PlayerEndToEnd, GameLoggingLoadFailedItselfRunsOn) {
  Install p;
  constexpr std::string_view logging_lua =
      "local quarlo = require(\"quarlo\")\n"
      "local Game = {}\n"
      "function Game.load() quarlo.log.error(\"sprite load failed\") end\n"
      "function Game.update() quarlo.log.error(\"sprite load failed\") end\n"
      "return Game\n";
  p.game("name = \"Sprites\"\nentry = \"main.lua\"\n", logging_lua);
  RunResult r = p.run({"--headless", "--max-frames=5"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_file(p.data("Sprites") / "player.log");
  EXPECT_TRUE(has_message(log, "[main.lua] sprite load failed")) << log;
  EXPECT_TRUE(has_message(log, "[host] frame limit reached (5), exiting")) << log;
  EXPECT_FALSE(has_message(log, "[player] The game stopped while loading")) << log;
}

}  // namespace
}  // namespace quarlo::player

namespace quarlo::player {
namespace {

// Game code that never returns still ends a time-limited run: the count hook stops it once the limit
// (plus a second's grace) has passed, wherever the loop is.
TEST(PlayerEndToEnd, RunawayLoopsEndATimeLimitedRun) {
  const struct {
    const char* name;
    const char* main_lua;
    const char* logged;  // part of the logged error
  } cases[] = {
      {"in Game.update", "local Game = {}\nfunction Game.update() while true do end end\nreturn Game\n",
       "main.lua:2: the run's time limit of 2 s has passed; stopped game code that was still running"},
      {"in Game.load", "local Game = {}\nfunction Game.load() local n = 0 while true do n = n + 1 end end\nreturn Game\n",
       "main.lua:2: the run's time limit of 2 s has passed"},
      {"in a coroutine", "local Game = {}\nfunction Game.update()\n  coroutine.wrap(function() repeat until false end)()\nend\nreturn Game\n",
       "main.lua:3: the run's time limit of 2 s has passed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install p;
    p.game("name = \"Spin\"\nentry = \"main.lua\"\n", c.main_lua);
    auto start = std::chrono::steady_clock::now();
    RunResult r = p.run({"--headless", "--max-seconds=2"});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(r.exit_code, -1);
    // Limit plus grace is 3 s; the logged stop says the limit ended the loop. The bound only catches a
    // run that ends some other, far later way, and is far past what start-up takes on a loaded machine.
    EXPECT_LT(took, 120.0);
    std::string log = read_file(p.data("Spin") / "player.log");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

// A project whose keys nest 50,000 deep is refused by name before the parser sees it.
TEST(PlayerEndToEnd, DeeplyNestedProjectIsRefusedWithItsPath) {
  Install p;
  std::string key = "k";
  for (int i = 1; i < 50000; ++i) key += ".k";
  p.game("name = \"Deep\"\n" + key + " = 1\n");
  RunResult r = p.run({"--headless"});
  EXPECT_EQ(r.exit_code, 1);
  std::string log = read_file(p.data("quarlo") / "player.log");
  EXPECT_TRUE(has_message(log, "[player] " + (p.dir / "game" / "quarlo.toml").string() + ": tables nest deeper than 64 levels"))
      << log;
}

}  // namespace
}  // namespace quarlo::player

namespace quarlo::player {
namespace {

// A headless run is muted: its sound goes to SDL's dummy driver, decoded and mixed, silent in the dump.
TEST(PlayerEndToEnd, HeadlessRunDecodesSoundsAndDumpsSilence) {
  Install p;
  p.game("name = \"Snd\"\nentry = \"main.lua\"\n",
         "local quarlo = require('quarlo')\nlocal Game = {}\n"
         "function Game.load() quarlo.assets.sound('tone.wav') quarlo.assets.sound('junk.wav') end\n"
         "return Game\n");
  std::vector<uint8_t> pcm(2 * 4800, 0x40);
  std::vector<uint8_t> tone = wav::encode_pcm16_image(24000, 1, pcm);
  write_file(p.dir / "game" / "tone.wav", std::string_view(reinterpret_cast<const char*>(tone.data()), tone.size()));
  write_file(p.dir / "game" / "junk.wav", "this is not a sound");
  fs::path dump = p.scratch() / "dump.wav";
  p.env["QUARLO_AUDIO_DUMP"] = dump.string();
  RunResult r = p.run({"--headless", "--max-frames=20"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  fs::path game = p.dir / "game";
  std::string log = read_file(p.data("Snd") / "player.log");
  EXPECT_TRUE(has_message(log, "[audio] sound decoded: '" + (game / "tone.wav").string() +
                                   "' 4800 frames, 1 ch, 24000 Hz (asset v1)"))
      << log;
  EXPECT_TRUE(has_message(r.err, "[audio] decode failed: " + (game / "junk.wav").string())) << "a warning: " << r.err;
  uint64_t frames = 0;
  size_t closed = 0;
  for (const std::string& m : messages(log))
    if (std::sscanf(m.c_str(), "[audio] dump closed: %lu frames written", &frames) == 1) ++closed;
  ASSERT_EQ(closed, 1u) << log;
  std::string bytes = read_file(dump);
  ASSERT_EQ(bytes.size(), 68u + frames * 8u);
  auto le32 = [&](size_t at) {
    return uint32_t{uint8_t(bytes[at])} | uint32_t{uint8_t(bytes[at + 1])} << 8 |
           uint32_t{uint8_t(bytes[at + 2])} << 16 | uint32_t{uint8_t(bytes[at + 3])} << 24;
  };
  EXPECT_EQ(le32(4), bytes.size() - 8);
  EXPECT_EQ(le32(64), frames * 8u);
  EXPECT_EQ(bytes.find_first_not_of('\0', 68), std::string::npos);  // muted: silence
}

// Sound files that lie in their headers end in a decode failure that says why, never in the player's
// end; a long sound that is allowed arrives over several frames while the game goes on.
TEST(PlayerEndToEnd, HostileSoundsAreRefusedAndALongOneDecodesOverFrames) {
  Install p;
  p.game("name = \"Hostile\"\nentry = \"main.lua\"\n",
         "local quarlo = require('quarlo')\nlocal Game = {}\nlocal frame = 0\n"
         "function Game.load() quarlo.assets.sound('lie.flac') quarlo.assets.sound('rate0.wav')\n"
         "  Game.long = quarlo.assets.sound('long.flac') end\n"
         "function Game.update() frame = frame + 1\n"
         "  if quarlo.assets.ready(Game.long) then quarlo.log.info('long sound ready at frame ' .. frame) quarlo.app.quit() end\n"
         "end\nreturn Game\n");
  auto put = [&](const char* name, const std::vector<uint8_t>& bytes) {
    write_file(p.dir / "game" / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  // 4096 stereo frames announced as 2^36 - 1.
  put("lie.flac", quarlo::testing::flac_bytes({2, 44100, 16, 4096, 1, (uint64_t{1} << 36) - 1, 0}));
  std::vector<uint8_t> rate0 = wav::encode_pcm16_image(0, 1, std::vector<uint8_t>(200, 0));
  put("rate0.wav", rate0);
  // 30 s of stereo at 48 kHz: 2.9 M samples, several frames' slices.
  put("long.flac", quarlo::testing::flac_bytes({2, 48000, 16, 48000, 30, 0, 1000}));
  RunResult r = p.run({"--headless", "--max-frames=600"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  fs::path game = p.dir / "game";
  std::string log = read_file(p.data("Hostile") / "player.log");
  EXPECT_TRUE(has_message(log, "[audio] decode failed: " + (game / "lie.flac").string() + ": longer than 300 s (1558265 s)"))
      << log;
  EXPECT_TRUE(has_message(log, "[audio] decode failed: " + (game / "rate0.wav").string() +
                                   ": a sample rate of 0 Hz is outside 1..768000 Hz"))
      << log;
  EXPECT_TRUE(has_message(log, "[audio] sound decoded: '" + (game / "long.flac").string() +
                                   "' 1440000 frames, 2 ch, 48000 Hz (asset v1)"))
      << log;
  int ready_at = 0;
  const std::string said = "long sound ready at frame ";
  if (size_t at = r.err.find(said); at != std::string::npos) ready_at = std::atoi(r.err.c_str() + at + said.size());
  // One slice at delivery and one per frame after it: the 2.9 M samples need five more frames at least.
  EXPECT_GE(ready_at, 6) << r.err;
}

// `quit_after_intervals(n)`, called from Game.update, quits once the UI statistics have surely closed n
// intervals, however long the frames take. An interval opens after a frame's UI (the first one after
// the first frame's) and closes at the first frame's UI a second or more later; a frame's update comes
// after the previous frame's UI, so a second on the clock between two updates holds a closed interval.
constexpr std::string_view kQuitAfterIntervals = R"(
local opened_by, intervals, updates = nil, 0, 0
local function quit_after_intervals(n)
  updates = updates + 1
  local now = quarlo.time.clock()
  if updates == 2 or opened_by == false then
    opened_by = now  -- the interval open now opened before this
  elseif opened_by and now >= opened_by + 1 then
    intervals = intervals + 1  -- closes at this frame's UI at the latest
    if intervals == n then quarlo.app.quit() else opened_by = false end
  end
end
)";

// The "[ui]" lines of a player log.
std::vector<std::string> ui_lines(const std::string& log) {
  std::vector<std::string> lines;
  for (const std::string& m : messages(log))
    if (m.rfind("[ui] ", 0) == 0) lines.push_back(m);
  return lines;
}

TEST(PlayerEndToEnd, UiStatisticsAreLoggedAboutOnceASecond) {
  Install p;
  p.game("name = \"Stats\"\n", fmt::format(R"(quarlo = require('quarlo')
Game = {{}}
local ui_frames = 0
{}
function Game.update() quit_after_intervals(2) end
function Game.ui() ui_frames = ui_frames + 1 quarlo.ui.changed() end
function Game.unload() quarlo.log.info("ui frames " .. ui_frames) end
return Game
)",
                                             kQuitAfterIntervals));
  p.env["QUARLO_UI_STATS"] = "1";
  // The game quits itself; the limit only stops a run that hangs.
  RunResult r = p.run({"--headless", "--max-seconds=300"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = read_file(p.data("Stats") / "player.log");
  std::vector<std::string> lines = ui_lines(log);
  ASSERT_GE(lines.size(), 2u) << log;
  // Never more often than once a second, and every UI frame is counted in one line at most.
  int counted = 0;
  for (const std::string& line : lines) {
    double seconds = 0;
    int frames = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "[ui] %lf s: %d ui frames", &seconds, &frames), 2) << line;
    EXPECT_GE(seconds, 1.0) << line;
    counted += frames;
  }
  int ran = -1;
  for (const std::string& m : messages(log)) std::sscanf(m.c_str(), "[main.lua] ui frames %d", &ran);
  EXPECT_LE(counted, ran) << log;
}

}  // namespace
}  // namespace quarlo::player

namespace quarlo::player {
namespace {

// A headless game declaring boxes, a panel, a grid and `texts` texts, with the UI statistics on: the
// "[ui]" line's per-frame element count, and the props, grid and theme-file errors its pcalls caught.
std::string ui_stats_log(int texts) {
  Install p;
  p.env["QUARLO_UI_STATS"] = "1";
  std::string main_lua = fmt::format(R"(local quarlo = require("quarlo")
local Game = {{}}
local reported = false
function Game.load()
  local ok, e = pcall(function() quarlo.ui.theme("colors.json") end)
  quarlo.log.info("theme " .. tostring(e))
end
function Game.ui()
  quarlo.ui.column({{ inset = "screen", gap = 1 }}, function()
    quarlo.ui.row(function() quarlo.ui.text("Score", {{ role = "heading" }}) quarlo.ui.spacer() end)
    quarlo.ui.panel(function()
      quarlo.ui.grid({{ cols = 2 }}, function() for i = 1, {} do quarlo.ui.text("item " .. i) end end)
    end)
  end)
  if not reported then
    reported = true
    local _, props = pcall(function() quarlo.ui.text("x", {{ rol = "body" }}) end)
    local _, grid = pcall(function() quarlo.ui.grid({{ cols = 0 }}) end)
    quarlo.log.info("props " .. tostring(props))
    quarlo.log.info("grid " .. tostring(grid))
  end
end
{}
function Game.update() quit_after_intervals(1) end
return Game
)",
                                     texts, kQuitAfterIntervals);
  p.game("name = \"Boxes\"\n", main_lua);
  write_file(p.dir / "game" / "colors.json", R"({"colors": {"primary": "orange"}})");
  // The game quits once its first statistics line is out; the limit only stops a run that hangs.
  RunResult r = p.run({"--headless", "--max-seconds=300"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return read_file(p.data("Boxes") / "player.log");
}

int per_frame_elements(const std::string& log) {
  for (const std::string& m : ui_lines(log)) {
    size_t at = m.find("; per frame: ");
    if (at != std::string::npos) return std::stoi(m.substr(at + 13));
  }
  ADD_FAILURE() << "no [ui] line in\n" << log;
  return -1;
}

TEST(PlayerEndToEnd, AHeadlessUiCountsItsElementsAndReportsItsErrors) {
  std::string four = ui_stats_log(4), seven = ui_stats_log(7);
  EXPECT_EQ(per_frame_elements(seven) - per_frame_elements(four), 3);
  EXPECT_TRUE(has_message(four, "[main.lua] props main.lua:17: quarlo.ui.text: argument 2 (props) unknown field \"rol\" "
                                "(did you mean \"role\"?; known fields: role, tone, numeric, align, icon, key)"))
      << four;
  EXPECT_TRUE(has_message(four, "[main.lua] grid main.lua:18: quarlo.ui.grid: argument 1 (props) field cols expected a "
                                "whole number >= 1, got 0"))
      << four;
  EXPECT_TRUE(has_message(four, "[main.lua] theme main.lua:5: quarlo.ui.theme: argument 1 (name) theme file colors.json: "
                                "colors.primary: \"orange\" is not #RRGGBB or #RRGGBBAA"))
      << four;
}

// Two copies of the player on one machine: a host and a client joining it by address (or with a connect
// token for a secure host), both starting their session in Game.load. The host sees the join, its
// table writes reach the client, and the client's calls get the host's answer or the refusal.
constexpr std::string_view two_players_lua = R"(local quarlo = require("quarlo")
local net = quarlo.net
local say = quarlo.log.info
local Game = {}
local state = {}
local asked, answers, quit_at = false, 0, nil
net.schema("Add", {a = net.int(0, 100), b = net.int(0, 100)})
net.replicate("state", state)
net.rpc("add", function(from, p) return p.a + p.b end, {schema = "Add"})
net.rpc("secret", function() return 1 end)
net.rpc("done", function(from) say("done from " .. from.name) quit_at = quarlo.time.now() + 0.5 end, {schema = "Add"})
local function answer(what) return function(v, why) say(what .. " " .. tostring(v) .. " " .. tostring(why)) answers = answers + 1 end end
function Game.load() net.start() end
function Game.peer_joined(p) say("joined " .. p.name) end
function Game.update(dt)
  if net.is_server() then
    state.n = (state.n or 0) + 1
  elseif net.role() == "client" and state.n and not asked then
    asked = true
    say("saw state " .. tostring(state.n > 0))
    net.call("add", {a = 2, b = 3}, {reply = answer("add")})
    net.call("secret", nil, {reply = answer("secret")})
  elseif answers == 2 and not quit_at then
    net.call("done", {a = 0, b = 0})
    quit_at = quarlo.time.now() + 0.5
  end
  if quit_at and quarlo.time.now() > quit_at then quarlo.app.quit() end
end
return Game
)";

std::string base64_of(std::span<const uint8_t> bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                 (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    for (size_t k = 0; k < 4; ++k) out += k <= (bytes.size() - i) ? digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// A --token= argument for `user` at 127.0.0.1:`port`, made now and valid for 600 s (far past what a
// loaded machine takes to start the players), sealed under the key `key_hex` gives.
std::string token_arg(const std::string& key_hex, uint16_t port, uint64_t client_id, std::string_view user) {
  auto key = net::parse_token_key(key_hex);
  EXPECT_TRUE(key);
  if (!key) return {};
  netcode::TokenRequest request;
  request.create_timestamp = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  request.expire_seconds = 600;
  request.client_id = client_id;
  request.server_addresses = {netcode::Address::v4(127, 0, 0, 1, port)};
  request.user_data = net::encode_user_data(user, "main");
  auto bytes = netcode::write_connect_token(request, netcode::SecretKey(std::span<const uint8_t, 32>(*key)));
  EXPECT_TRUE(bytes);
  return bytes ? "--token=" + base64_of(*bytes) : std::string();
}

TEST(PlayerEndToEnd, TwoPlayersHostJoinAndShareState) {
  const std::string key_hex(64, 'a');
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    Install host, client;
    host.game("name = \"Duel\"\nentry = \"main.lua\"\n", two_players_lua);
    client.game("name = \"Duel\"\nentry = \"main.lua\"\n", two_players_lua);
    host.env["QUARLO_NET_BIND"] = "127.0.0.1";
    // Every line on standard error too: a key or token must be in none of them.
    host.env["QUARLO_LOG"] = client.env["QUARLO_LOG"] = "info";
    uint16_t port = free_udp_port();
    std::vector<std::string> join{"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port),
                                  "--name=bob"};
    std::string token;
    if (secure) {
      host.env["QUARLO_NET_TOKEN_KEY"] = key_hex;
      join.push_back(token_arg(key_hex, port, 42, "bob"));
      token = join.back().substr(std::string_view("--token=").size());
    }
    HostedRun hosting(host, "Duel", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
    ASSERT_TRUE(hosting.listening()) << read_file(host.data("Duel") / "player.log");
    RunResult joined = client.run(join);
    RunResult hosted = hosting.result();
    EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
    EXPECT_TRUE(has_message(hosted.err, "[main.lua] joined bob")) << hosted.err;
    EXPECT_TRUE(has_message(hosted.err, "[main.lua] done from bob")) << hosted.err;
    EXPECT_TRUE(has_message(joined.err, "[main.lua] saw state true")) << joined.err;
    EXPECT_TRUE(has_message(joined.err, "[main.lua] add 5 nil")) << joined.err;
    EXPECT_TRUE(has_message(
        joined.err, "[main.lua] secret nil rpc \"secret\" has no schema; clients may call only RPCs registered with one"))
        << joined.err;
    for (const std::string* log : {&hosted.err, &joined.err}) {
      EXPECT_EQ(log->find(key_hex), std::string::npos);
      if (secure) EXPECT_EQ(log->find(token.substr(0, 40)), std::string::npos);
    }
  }
}

// A secure host and three players it turns away, each in a process of its own: one without a token, one
// whose token was sealed under another key, one whose token had a sealed byte changed. The host says
// why for each address; each player, unanswered, says what that can mean and quits. Then a player with a
// good token joins, and the host quits when it sees that join; no step waits on a clock.
constexpr std::string_view refused_lua = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local tried = false
function Game.load() net.start() end
function Game.peer_joined(p)
  if net.role() == "host" and p.id ~= net.me() then quarlo.app.quit() end
end
function Game.update(dt)
  local role = net.role()
  if role == "connecting" then
    tried = true
  elseif role == "client" or (tried and role == "offline") then
    quarlo.app.quit()
  end
end
return Game
)";

TEST(PlayerEndToEnd, ASecureHostSaysWhyItRefusedEachJoin) {
  const std::string key_hex(64, 'b');
  auto key = net::parse_token_key(key_hex);
  ASSERT_TRUE(key);
  Install host;
  host.game("name = \"Gate\"\nentry = \"main.lua\"\n", refused_lua);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  host.env["QUARLO_NET_TOKEN_KEY"] = key_hex;
  uint16_t port = free_udp_port();
  netcode::TokenRequest request;
  request.create_timestamp = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  request.expire_seconds = 600;
  request.timeout_seconds = 3;
  request.client_id = 7;
  request.server_addresses = {netcode::Address::v4(127, 0, 0, 1, port)};
  request.user_data = net::encode_user_data("eve", "main");
  auto forged = netcode::write_connect_token(request, netcode::random_key());
  auto tampered = netcode::write_connect_token(request, netcode::SecretKey(std::span<const uint8_t, 32>(*key)));
  request.timeout_seconds = 30;
  auto good = netcode::write_connect_token(request, netcode::SecretKey(std::span<const uint8_t, 32>(*key)));
  ASSERT_TRUE(forged && tampered && good);
  (*tampered)[13 + 8 + 8 + 8 + 24 + 100] ^= 1;  // a byte of the sealed private part
  const std::vector<std::string> tokens{"", base64_of(*forged), base64_of(*tampered)};

  // Every line on standard error too, so what is read below and what must never be there is all of it.
  host.env["QUARLO_LOG"] = "info";
  HostedRun hosting(host, "Gate", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  ASSERT_TRUE(hosting.listening()) << read_file(host.data("Gate") / "player.log");
  std::vector<Install> players(tokens.size());
  std::vector<RunResult> joined(tokens.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < tokens.size(); ++i) {
    players[i].game("name = \"Gate\"\nentry = \"main.lua\"\n", refused_lua);
    players[i].env["QUARLO_LOG"] = "info";
    std::vector<std::string> args{"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port),
                                  "--name=eve"};
    if (!tokens[i].empty()) args.push_back("--token=" + tokens[i]);
    runs.emplace_back([&players, &joined, i, args] { joined[i] = players[i].run(args); });
  }
  for (std::thread& t : runs) t.join();
  Install welcome;
  welcome.game("name = \"Gate\"\nentry = \"main.lua\"\n", refused_lua);
  welcome.env["QUARLO_LOG"] = "info";
  RunResult admitted = welcome.run({"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port),
                                    "--name=eve", "--token=" + base64_of(*good)});
  RunResult hosted = hosting.result();
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  EXPECT_EQ(admitted.exit_code, 0) << admitted.err;
  EXPECT_TRUE(has_message(admitted.err, fmt::format("[net] joined 127.0.0.1:{} as peer 2", port))) << admitted.err;
  const std::string unanswered = fmt::format(
      "[net] disconnected from 127.0.0.1:{}: ConnectionRequestTimedOut: the host did not answer the join request (it "
      "refused the join, or it cannot be reached)",
      port);
  for (size_t i = 0; i < joined.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(joined[i].exit_code, 0) << joined[i].err;
    EXPECT_TRUE(has_message(joined[i].err, unanswered)) << joined[i].err;
  }
  std::map<std::string, std::set<std::string>> refused;  // reason to the addresses refused for it
  const std::string prefix = "[net] refused a join from ";
  for (const std::string& m : messages(hosted.err)) {
    if (!m.starts_with(prefix)) continue;
    size_t colon = m.find(": ", prefix.size());
    ASSERT_NE(colon, std::string::npos) << m;
    refused[m.substr(colon + 2)].insert(m.substr(prefix.size(), colon - prefix.size()));
  }
  EXPECT_EQ(refused["it has no connect token, and this host admits only connect token holders"].size(), 1u) << hosted.err;
  // Both bad tokens come from 127.0.0.1 for one reason: a line a second for the two, naming one port or both.
  size_t bad_token_ports = refused["its connect token cannot be used: its private part does not open with the server "
                                   "key (forged, tampered with, or sealed under another key)"]
                               .size();
  EXPECT_GE(bad_token_ports, 1u) << hosted.err;
  EXPECT_LE(bad_token_ports, 2u) << hosted.err;
  for (const std::string& token : tokens) {
    if (!token.empty()) {
      EXPECT_EQ(hosted.err.find(token.substr(0, 40)), std::string::npos);
    }
  }
  EXPECT_EQ(hosted.err.find(key_hex), std::string::npos);
}

// A host's text reaches a joining player's log only escaped. The host's game name holds a newline, a
// forged log line and terminal sequences, and comes back in the refusal of a player of another build:
// on that player's standard error and in its log it stays inside its own line, escaped, with no ESC
// or BEL byte. Then a player of the host's build joins, and the host quits on that join.
TEST(PlayerEndToEnd, AHostsGameNameCannotForgeAPlayersLog) {
  const std::string key_hex(64, 'c');
  const std::string name = "Duel\\n[00:00:00.000 ERROR script] [main.lua] forged\\u001b[2J\\u001b]0;owned\\u0007";
  const std::string project = "name = \"" + name + "\"\nentry = \"main.lua\"\n[export]\nname = \"Duel\"\n";
  const std::string shown =
      "server runs a different build of Duel\\n[00:00:00.000 ERROR script] [main.lua] forged\\u{1b}[2J\\u{1b}]0;owned\\u{7}";
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    Install host, other, same;
    host.game(project, refused_lua);
    same.game(project, refused_lua);
    other.game("name = \"Other\"\nentry = \"main.lua\"\n", refused_lua);
    host.env["QUARLO_NET_BIND"] = "127.0.0.1";
    other.env["QUARLO_LOG"] = "info";  // every line on standard error too
    if (secure) host.env["QUARLO_NET_TOKEN_KEY"] = key_hex;
    uint16_t port = free_udp_port();
    auto join = [&](const char* user, uint64_t client_id) {
      std::vector<std::string> args{"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port),
                                    fmt::format("--name={}", user)};
      if (secure) args.push_back(token_arg(key_hex, port, client_id, user));
      return args;
    };
    HostedRun hosting(host, "Duel", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
    ASSERT_TRUE(hosting.listening()) << read_file(host.data("Duel") / "player.log");
    RunResult refused = other.run(join("bob", 41));
    RunResult admitted = same.run(join("ann", 42));
    RunResult hosted = hosting.result();
    EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
    EXPECT_EQ(admitted.exit_code, 0) << admitted.err;
    EXPECT_EQ(refused.exit_code, 0) << refused.err;
    const std::string log = read_file(other.data("Other") / "player.log");
    for (const std::string* text : {&std::as_const(refused.err), &log}) {
      EXPECT_TRUE(has_message(*text, fmt::format("[net] refused by 127.0.0.1:{}: {}", port, shown))) << *text;
      EXPECT_TRUE(has_message(*text, fmt::format("[net] disconnected from 127.0.0.1:{}: {}", port, shown))) << *text;
      EXPECT_TRUE(has_message(*text, "[net] connecting -> offline: " + shown)) << *text;
      EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
      EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
      for (const std::string& m : messages(*text)) EXPECT_FALSE(m.starts_with("[main.lua] forged")) << *text;
    }
  }
}

// An unsecure join under a name outside the user name set ("Ann Lee" holds a blank, "Zoë" a letter past
// ASCII) is a user made from the name, the same on every join: the host's game, which seats its
// players by user, gives each the seat it had when it comes back.
constexpr std::string_view seats_lua = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
local seats, taken, joins = {}, 0, 0
function Game.load() net.start() end
function Game.peer_joined(p)
  if not net.is_server() or p.id == net.me() then return end
  if not seats[p.user] then taken = taken + 1 seats[p.user] = taken end
  quarlo.log.info("seat " .. seats[p.user] .. " for " .. p.name .. " as " .. p.user)
  joins = joins + 1
  if joins == 4 then quarlo.app.quit() end
end
function Game.update(dt)
  if net.role() == "client" then quarlo.app.quit() end
end
return Game
)";

TEST(PlayerEndToEnd, APlayerNamedOutsideTheUserNameSetKeepsItsSeat) {
  Install host;
  host.game("name = \"Seats\"\nentry = \"main.lua\"\n", seats_lua);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  HostedRun hosting(host, "Seats", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  ASSERT_TRUE(hosting.listening()) << read_file(host.data("Seats") / "player.log");
  for (const char* name : {"Ann Lee", "Zo\xc3\xab", "Ann Lee", "Zo\xc3\xab"}) {  // one after the other
    Install player;
    player.game("name = \"Seats\"\nentry = \"main.lua\"\n", seats_lua);
    RunResult joined = player.run(
        {"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port), fmt::format("--name={}", name)});
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
  }
  RunResult hosted = hosting.result();
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  std::vector<std::string> seats;
  for (const std::string& m : messages(hosted.err))
    if (m.starts_with("[main.lua] seat ")) seats.push_back(m.substr(std::string_view("[main.lua] ").size()));
  EXPECT_EQ(seats, (std::vector<std::string>{"seat 1 for Ann Lee as guest-324402d0", "seat 2 for Zo\xc3\xab as guest-0dccebd1",
                                             "seat 1 for Ann Lee as guest-324402d0", "seat 2 for Zo\xc3\xab as guest-0dccebd1"}))
      << hosted.err;
}

// A sender that asks an unsecure host to join with a token from a new source port every time, 3,000
// ports in all, then a player that joins; the host quits on that join. The host writes one refusal
// line a second for the one address the sender has, however many ports it takes.
TEST(PlayerEndToEnd, AJoinFloodFromRotatingPortsWritesALineASecond) {
  Install host, player;
  host.game("name = \"Gate\"\nentry = \"main.lua\"\n", refused_lua);
  player.game("name = \"Gate\"\nentry = \"main.lua\"\n", refused_lua);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  HostedRun hosting(host, "Gate", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  ASSERT_TRUE(hosting.listening()) << read_file(host.data("Gate") / "player.log");
  const auto start = std::chrono::steady_clock::now();
  quarlo::testing::UdpFlood flood(port, 1);
  const std::vector<uint8_t> token_request{0x00};
  size_t sent = 0;
  for (int i = 0; i < 30; ++i) {  // in bursts the host's socket buffer holds
    sent += flood.send(100, token_request);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(flood.ports_used(), 3000u);
  RunResult joined = player.run({"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", port), "--name=ann"});
  RunResult hosted = hosting.result();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  EXPECT_EQ(joined.exit_code, 0) << joined.err;
  const std::string log = read_file(host.data("Gate") / "player.log");
  size_t lines = 0;
  for (const std::string& m : messages(log)) {
    if (!m.starts_with("[net] refused a join from 127.0.0.1:")) continue;
    ++lines;
    EXPECT_TRUE(m.ends_with(": it sent a connect token, but this host is unsecure (join it by address)")) << m;
  }
  EXPECT_GE(lines, 1u) << log;
  EXPECT_LE(static_cast<double>(lines), seconds + 2) << sent << " requests in " << seconds << " s\n" << log;
}

// A hundred ports of 127.0.0.1 ask a host of the default 8 peers to join, five thousand times a second
// between them, while a player joins from the same address: unsecure, each port with a client id of
// its own; secure, every port with one valid token copied from another player's request. Once the host
// has turned the flood away, the player joins (the host quits on the join); the flood stops when the
// player's run ends, after a minute or after 300,000 requests.
TEST(PlayerEndToEnd, AJoinFloodFromTheSameAddressNeverKeepsAPlayerOut) {
  const std::string key_hex(64, 'c');
  auto key = net::parse_token_key(key_hex);
  ASSERT_TRUE(key);
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    Install host, player;
    host.game("name = \"Gate\"\nentry = \"main.lua\"\n", refused_lua);
    player.game("name = \"Gate\"\nentry = \"main.lua\"\n", refused_lua);
    host.env["QUARLO_NET_BIND"] = "127.0.0.1";
    if (secure) host.env["QUARLO_NET_TOKEN_KEY"] = key_hex;
    uint16_t port = free_udp_port();
    const netcode::Address at = netcode::Address::v4(127, 0, 0, 1, port);
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    auto token = [&](uint64_t client_id, std::string_view user) {
      netcode::TokenRequest r;
      r.create_timestamp = now;
      r.expire_seconds = 600;
      r.client_id = client_id;
      r.server_addresses = {at};
      r.user_data = net::encode_user_data(user, "main");
      return *netcode::write_connect_token(r, netcode::SecretKey(std::span<const uint8_t, 32>(*key)));
    };
    std::vector<std::vector<uint8_t>> requests;
    if (secure) {
      requests.push_back(netcode::Client::create_secure(*netcode::read_connect_token(token(13, "cat")), {now, 0})
                             ->update(0.1)
                             ->bytes);
    } else {
      for (uint64_t id = 100; id < 200; ++id) {
        netcode::UnsecureAuth auth;
        auth.client_id = id;
        auth.server = at;
        auth.user_data = net::encode_user_data("guest", "");
        requests.push_back(netcode::Client::create_unsecure(auth, {now, 0})->update(0.1)->bytes);
      }
    }
    HostedRun hosting(host, "Gate", {"--headless", "--max-seconds=60", "--host", fmt::format("--port={}", port)});
    ASSERT_TRUE(hosting.listening()) << read_file(host.data("Gate") / "player.log");
    quarlo::testing::UdpPortRing ring(port, 100);
    ASSERT_EQ(ring.ports(), 100u);
    std::atomic<bool> stop{false};
    size_t sent = 0;
    std::thread flood([&] {
      const auto start = std::chrono::steady_clock::now();
      while (!stop && sent < 300'000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 5000;
        if (static_cast<double>(sent) < due) sent += ring.send(50, requests);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const std::string refused = "[net] refused a join from 127.0.0.1:";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (read_file(host.data("Gate") / "player.log").find(refused) == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the host has turned the flood away once
    std::vector<std::string> args{"--headless", "--max-seconds=60", fmt::format("--join=127.0.0.1:{}", port),
                                  "--name=ann"};
    if (secure) args.push_back("--token=" + base64_of(token(11, "ann")));
    RunResult joined = player.run(args);
    RunResult hosted = hosting.result();
    stop = true;
    flood.join();
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
    EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
    const std::string log = read_file(host.data("Gate") / "player.log");
    EXPECT_TRUE(has_message(log, "[net] peer 2 joined (user ann, room main)")) << sent << " requests sent\n" << log;
    size_t said = 0;  // every refusal of the flood says why, and none says anything else
    for (const std::string& m : messages(log)) {
      if (!m.starts_with(refused)) continue;
      ++said;
      EXPECT_TRUE(m.ends_with(": it asks to join more often than a client does") ||
                  m.ends_with(secure ? ": its connect token is already joining from another address"
                                     : ": too many joins are under way at once"))
          << m;
    }
    EXPECT_GE(said, 1u) << log;
  }
}

// A command-line role the run could not use says so once: --host with a game that never starts a
// session, and --join with a connect token that names another address (the token's is joined).
TEST(PlayerEndToEnd, ARoleThatDoesNothingSaysSo) {
  constexpr std::string_view starts = "local Game = {}\nfunction Game.load() require('quarlo').net.start() end\nreturn Game\n";
  uint16_t port = free_udp_port(), other = free_udp_port();
  for (int i = 0; i < 10 && other == port; ++i) other = free_udp_port();
  ASSERT_NE(other, port);
  uint64_t now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // A token for 127.0.0.1:other, made `age` seconds ago and valid for 600.
  auto token_made = [&](uint64_t age) {
    netcode::TokenRequest request;
    request.create_timestamp = now - age;
    request.expire_seconds = 600;
    request.client_id = 7;
    request.server_addresses = {netcode::Address::v4(127, 0, 0, 1, other)};
    request.user_data = net::encode_user_data("ann", "main");
    auto bytes = netcode::write_connect_token(request, netcode::random_key());
    return bytes ? "--token=" + base64_of(*bytes) : std::string();
  };
  std::string token = token_made(0), expired = token_made(3600);
  ASSERT_FALSE(token.empty());
  std::string mismatch = fmt::format("[net] --join=127.0.0.1:{} is not an address of the connect token, which names "
                                     "127.0.0.1:{}; joining the token's",
                                     port, other);
  const struct {
    const char* name;
    std::string_view main;
    std::vector<std::string> args;
    std::string warning;  // empty: none
  } cases[] = {
      {"--host, a game that never starts a session", hello_lua, {"--host", fmt::format("--port={}", port)},
       "[net] --host: the game did not start a network session"},
      {"--host, a game that starts one", starts, {"--host", fmt::format("--port={}", port)}, ""},
      {"--join, a token naming another address", starts, {fmt::format("--join=127.0.0.1:{}", port), token}, mismatch},
      {"--join, the token's address", starts, {fmt::format("--join=127.0.0.1:{}", other), token}, ""},
      // The game started a session, which the expired token ended at once: no role went unused.
      {"--join, an expired token naming another address", starts, {fmt::format("--join=127.0.0.1:{}", port), expired},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install p;
    p.game("name = \"Roles\"\nentry = \"main.lua\"\n", c.main);
    p.env["QUARLO_NET_BIND"] = "127.0.0.1";
    std::vector<std::string> args{"--headless", "--max-frames=3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = p.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (std::string_view flag : {"] [net] --host:", "] [net] --join:", "] [net] --join="}) {
      bool wanted = !c.warning.empty() && c.warning.starts_with(flag.substr(2));
      EXPECT_EQ(r.err.find(flag) != std::string::npos, wanted) << r.err;  // once, or not at all
      if (wanted) EXPECT_EQ(r.err.find(flag), r.err.rfind(flag)) << r.err;
    }
    if (!c.warning.empty()) EXPECT_TRUE(has_message(r.err, c.warning)) << r.err;
  }
}

// Every program's --help answers on standard output with exit code 0 and names no file it lacks.
TEST(PlayerEndToEnd, EveryProgramsHelpAnswersWithExitZero) {
  Install p;
  for (fs::path program : {p.program, fs::path(QUARLO_HOST_RUN_EXE), fs::path(QUARLO_TEST_EXE)}) {
    SCOPED_TRACE(program.filename().string());
    RunResult r = run_program(program, {"--help"}, {{"PATH", "/usr/bin:/bin"}}, p.dir.path(), p.scratch());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with("usage: ")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("README"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace quarlo::player
