// quarlo-host-run as the author's runner for a folder under development: a play file drives the input
// (so a screenshot can show any screen), the first runtime error is drawn over the game and fails the
// run, an edited module reloads with Game.state carried, and a fresh data folder is made for the saves.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "host_run_game.h"
#include "pixel_probes.h"
#include "quarlo/testing/png.h"
#include "window_capture.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarlo::testing::Png;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kProject = "name = \"Dev Loop\"\nentry = \"main.tl\"\n[window]\nwidth = 320\nheight = 200\n";

// A blue title screen; space opens a green second screen.
constexpr std::string_view kScreens = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
local screen = "title"
function Game.load() quarlo.input.bind("open", "space") end
function Game.update(_dt: number)
   if quarlo.input.pressed("open") then screen = "second" end
end
function Game.draw()
   if screen == "title" then
      quarlo.draw.clear({ r = 0, g = 0, b = 1 })
   else
      quarlo.draw.clear({ r = 0, g = 1, b = 0 })
   end
end
return Game
)";

constexpr std::string_view kOpenPlay = "return function(t, frame)\n  if frame == 3 then t.press(\"space\", 0) end\nend\n";

TEST(HostRunDevLoop, APlayFileOpensTheSecondScreenForTheScreenshot) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  struct Case {
    const char* name;
    bool play;
    std::array<uint8_t, 4> want;
  } cases[] = {
      {"without a play file the title stays", false, {0, 0, 255, 255}},
      {"the play file's space opens the second screen", true, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"-play"};
    write_file(dir / "plays" / "open.lua", kOpenPlay);
    std::vector<std::string> args{"-screenshot=shot.png", "-screenshot-frame=10", "-max-frames=120"};
    if (c.play) args.push_back("-play=" + (dir / "plays" / "open.lua").string());
    testing::RunResult r = testing::run_host_game(dir, kProject, kScreens, args, x.display());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::optional<Png> png = quarlo::testing::read_png(dir / "shot.png");
    ASSERT_TRUE(png) << r.err;
    const testing::PixelProbe probes[] = {{"the screen's colour", 160, 100, c.want}};
    testing::expect_pixels(*png, probes, 1);
  }
}

// A game whose state at frame 120 depends on every frame's dt, fixed step and input; it prints it.
constexpr std::string_view kWalker = R"(local quarlo = require("quarlo")
local Game = {}
local x, steps, frames = 0.0, 0, 0
function Game.load() quarlo.input.bind("right", "right") end
function Game.fixed_update() steps = steps + 1 end
function Game.update(dt)
  frames = frames + 1
  if quarlo.input.down("right") then x = x + 137.25 * dt end
  if frames == 120 then print(string.format("at 120: x %.17g steps %d time %.17g", x, steps, quarlo.time.now())) end
end
return Game
)";
constexpr std::string_view kWalk = R"(return function(t, frame)
  if frame == 10 then t.press("right", 0.5) end
  if frame == 70 then t.press("right") end
  if frame == 100 then t.release("right") end
end
)";

// The game `name` (main.lua, a 160 x 120 view) in dir/game and the play file `play_text` beside it, as
// dir/play.lua, whose path it gives.
std::string write_played_game(const TempDir& dir, std::string_view name, std::string_view main,
                              std::string_view play_text) {
  write_file(dir / "game" / "quarlo.toml",
             fmt::format("name = \"{}\"\nentry = \"main.lua\"\n[window]\nwidth = 160\nheight = 120\n", name));
  write_file(dir / "game" / "main.lua", main);
  write_file(dir / "play.lua", play_text);
  return (dir / "play.lua").string();
}

// quarlo-test --play of that game for `frames` frames.
testing::RunResult run_tested_play(const TempDir& dir, const std::string& play, int frames) {
  return testing::run_program(QUARLO_TEST_EXE,
                              {"--play=" + play, fmt::format("--max-frames={}", frames), (dir / "game").string()},
                              {{"HOME", (dir / "home").string()}, {"PATH", "/usr/bin:/bin"}}, dir.path(), dir.path());
}

// The printed line that begins with `start`, from there to its end, or the whole text when there is
// none.
std::string printed_line(const std::string& err, std::string_view start) {
  size_t at = err.find(start);
  return at == std::string::npos ? err : err.substr(at, err.find('\n', at) - at);
}

// One play file reaches the same state at frame 120 in a screenshot run, a recording and quarlo-test
// --play: every frame steps 1/60 s, whatever the machine's speed.
TEST(HostRunDevLoop, APlayFileReachesTheSameFramesInEveryRun) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-play-frames"};
  std::string play = write_played_game(dir, "Walker", kWalker, kWalk);
  testing::RunResult tested = run_tested_play(dir, play, 120);
  ASSERT_EQ(tested.exit_code, 0) << tested.err;
  std::string want = printed_line(tested.err, "at 120: ");
  ASSERT_TRUE(want.starts_with("at 120: x ")) << want;
  EXPECT_NE(want.find(" steps 120 time 2"), std::string::npos) << want;  // 120 frames of 1/60 s
  const std::vector<std::string> runs[] = {
      {"-play=" + play, "-screenshot=shot.png", "-screenshot-frame=120", "-max-frames=600"},
      {"-play=" + play, "-record=frames/", "-record-to=120", "-record-fps=60"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[1]);
    testing::RunResult r = testing::run_host_folder(dir, args, x.display());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(printed_line(r.err, "at 120: "), want);
  }
}

// Every frame a star at a place math.random draws, the stars kept; frame 10 prints its draw.
constexpr std::string_view kStars = R"(local quarlo = require("quarlo")
local Game = {}
local stars, frames = {}, 0
function Game.update()
  frames = frames + 1
  local x, y = math.random(0, 155), math.random(0, 115)
  stars[#stars + 1] = { x = x, y = y }
  if frames == 10 then print(string.format("drawn at 10: %d", math.random(1, 1000000))) end
end
function Game.draw()
  quarlo.draw.clear({ r = 0, g = 0, b = 0 })
  for _, s in ipairs(stars) do quarlo.draw.rect(s.x, s.y, 4, 4, { r = 1, g = 1, b = 1 }) end
end
return Game
)";

// A play file's run takes the seed quarlo-test --play takes: two screenshot runs of one play file and a
// quarlo-test --play run draw the same random numbers, and the two runs show the same frame 300.
TEST(HostRunDevLoop, APlayFileDrawsTheSameRandomNumbersInEveryRun) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-play-seed"};
  std::string play = write_played_game(dir, "Stars", kStars, "return function() end\n");
  testing::RunResult tested = run_tested_play(dir, play, 10);
  ASSERT_EQ(tested.exit_code, 0) << tested.err;
  std::string want = printed_line(tested.err, "drawn at 10: ");
  ASSERT_TRUE(want.starts_with("drawn at 10: ")) << want;
  std::optional<Png> shots[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    std::string shot = fmt::format("shot{}.png", i);
    testing::RunResult r = testing::run_host_folder(
        dir, {"-play=" + play, "-screenshot=" + shot, "-screenshot-frame=300", "-max-frames=600"}, x.display());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(printed_line(r.err, "drawn at 10: "), want);
    shots[i] = quarlo::testing::read_png(dir / shot);
    ASSERT_TRUE(shots[i]) << r.err;
  }
  EXPECT_EQ(shots[0]->width, 160u);
  EXPECT_TRUE(shots[0]->rgba == shots[1]->rgba) << "frame 300 differs between the runs";
}

TEST(HostRunDevLoop, AMissingPlayFileIsABadCommandLine) {
  TempDir dir{"-play-missing"};
  testing::RunResult r =
      testing::run_host_game(dir, kProject, kScreens, {"-headless", "-max-frames=3", "-play=plays/none.lua"}, "");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("no play file plays/none.lua"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("plugin 'script' booted"), std::string::npos) << "no engine starts";
}

// A game whose update or draw fails every frame: the window shows the first error in a dark red band
// across the top, with white text, over the game; the run writes its screenshot and still fails.
TEST(HostRunDevLoop, TheFirstRuntimeErrorIsDrawnOverTheGameAndFailsTheRun) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  struct Case {
    const char* name;
    std::string_view main;
    std::string error;
    int below_blue;  // the blue of the frame under the band
  } cases[] = {
      {"in Game.update", R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.update(_dt: number) error("kaboom in update") end
function Game.draw() quarlo.draw.clear({ r = 0.2, g = 0.4, b = 0.6 }) end
return Game
)",
       "main.tl:3: kaboom in update", 153},
      {"in Game.draw", R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.draw()
   quarlo.draw.clear({ r = 0.2, g = 0.4, b = 0.6 })
   error("kaboom in draw")
end
return Game
)",
       "main.tl:5: kaboom in draw", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"-overlay"};
    testing::RunResult r = testing::run_host_game(
        dir, kProject, c.main, {"-screenshot=shot.png", "-screenshot-frame=5", "-max-frames=120"}, x.display());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("runtime errors (the first is above)\n"), std::string::npos) << r.err;
    std::optional<Png> png = quarlo::testing::read_png(dir / "shot.png");
    ASSERT_TRUE(png) << r.err;
    // The band's right end holds no text: its own colour.
    std::array<uint8_t, 4> band = png->at(315, 4);
    EXPECT_GT(band[0], 90);
    EXPECT_LT(band[1], 40);
    EXPECT_LT(band[2], 50);
    // Its text: bright pixels along its first line.
    int bright = 0;
    for (uint32_t y = 8; y < 28; ++y) {
      for (uint32_t px = 8; px < 200; ++px) {
        std::array<uint8_t, 4> p = png->at(px, y);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
      }
    }
    EXPECT_GT(bright, 40) << "no text in the band";
    // Below the band, the game's frame (a failing draw's frame is dropped: the engine's clear colour).
    std::array<uint8_t, 4> below = png->at(160, 190);
    EXPECT_NEAR(below[2], c.below_blue, 2);
  }
}

// The entry requires a module; the test edits the module once the game has run 30 frames, and the game
// quits when it sees the new value, telling whether its Game.state came across.
constexpr std::string_view kReloadMain = R"(local quarlo = require("quarlo")
local value = require("value")
local Game = {}
Game.state = { frames = 0 }
function Game.update()
  local s = Game.state
  s.frames = s.frames + 1
  if s.frames == 30 then quarlo.log.info("ready") end
  if value.n == 2 then
    quarlo.log.info(s.frames > 30 and "edited, state carried" or "edited, state lost")
    quarlo.app.quit()
  end
end
return Game
)";

TEST(HostRunDevLoop, AnEditedModuleReloadsWithTheGameStateCarried) {
  TempDir dir{"-reload"};
  write_file(dir / "game" / "quarlo.toml", "name = \"Reload\"\nentry = \"main.lua\"\n");
  write_file(dir / "game" / "main.lua", kReloadMain);
  write_file(dir / "game" / "value.lua", "return { n = 1 }\n");
  fs::path err = dir / "out" / "stderr.txt";
  // The time limit only ends a run that never sees the edit.
  auto started = testing::start_host_folder(dir, {"-headless", "-max-seconds=300"}, "");
  quarlo::testing::ChildProcess& run = *started;
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(quarlo::testing::wait_for_text(err, "[main.lua] ready", 120s)) << read_file(err);
  write_file(dir / "game" / "value.lua", "return { n = 2, edited = true }\n");
  std::optional<quarlo::testing::ExitStatus> ended = run.wait(300s);
  ASSERT_TRUE(ended) << read_file(err);
  EXPECT_EQ(ended->code, 0) << read_file(err);
  std::string log = read_file(err);
  EXPECT_NE(log.find("[script] hot reload: watching"), std::string::npos) << log;
  EXPECT_NE(log.find("[script] reloaded main.lua (state kept: yes)"), std::string::npos) << log;
  EXPECT_NE(log.find("[main.lua] edited, state carried"), std::string::npos) << log;

  TempDir off{"-no-reload"};
  write_file(off / "game" / "quarlo.toml", "name = \"Reload\"\nentry = \"main.lua\"\n");
  write_file(off / "game" / "main.lua", kReloadMain);
  write_file(off / "game" / "value.lua", "return { n = 1 }\n");
  testing::RunResult kept = testing::run_host_folder(off, {"-headless", "-max-frames=3", "-no-reload"}, "");
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_EQ(kept.err.find("[script] hot reload"), std::string::npos) << kept.err;
}

// The entry clears to the colour its module gives and says when it has run a while.
constexpr std::string_view kShadedMain = R"(local quarlo = require("quarlo")
local shade = require("shade")
local Game: quarlo.Game = {}
local frames = 0
function Game.update(_dt: number)
   frames = frames + 1
   if frames == 30 then quarlo.log.info("ready") end
end
function Game.draw() quarlo.draw.clear({ r = 0, g = shade.green, b = 1 - shade.green }) end
return Game
)";

// Whether the band covers row y at its right end, where no text reaches.
bool band_at(const Png& shot, uint32_t y) {
  std::array<uint8_t, 4> p = shot.at(315, y);
  return p[0] > 90 && p[1] < 40 && p[2] < 50;
}
bool has_band(const Png& shot) { return band_at(shot, 4); }

// Polls what the window shows until `wanted` holds, at most a minute.
std::optional<Png> window_when(const std::string& display, const std::function<bool(const Png&)>& wanted) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    std::optional<Png> shot = testing::capture_window(display, 320, 200);
    if (shot && wanted(*shot)) return shot;
    std::this_thread::sleep_for(20ms);  // a poll's pace, not a wait for something to happen
  }
  return std::nullopt;
}

// A module edited into a Teal error while the game runs: the game keeps its previous code and the band
// over it says where the error is and that the previous code still runs (two lines); an edit with three
// errors adds a line saying how many more; an edit that compiles clears it.
TEST(HostRunDevLoop, AReloadThatDoesNotCompileIsShownUntilAFixReloads) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-reload-band"};
  write_file(dir / "game" / "quarlo.toml", kProject);
  write_file(dir / "game" / "main.tl", kShadedMain);
  write_file(dir / "game" / "shade.tl", "return { green = 0.0 }\n");
  fs::path err = dir / "out" / "stderr.txt";
  // The time limit only ends a run that never sees the edits.
  auto started = testing::start_host_folder(dir, {"-max-seconds=300"}, x.display());
  quarlo::testing::ChildProcess& run = *started;
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(quarlo::testing::wait_for_text(err, "[main.tl] ready", 120s)) << read_file(err);

  write_file(dir / "game" / "shade.tl", "local n: number = 1\nreturn { green = n + }\n");
  ASSERT_TRUE(quarlo::testing::wait_for_text(err, "[script] reload failed; the previous version keeps running", 60s))
      << read_file(err);
  EXPECT_NE(read_file(err).find("shade.tl:2:"), std::string::npos) << read_file(err);
  std::optional<Png> failed = window_when(x.display(), has_band);
  ASSERT_TRUE(failed) << "no band over the game: " << read_file(err);
  int bright = 0;  // the band's text: its first line and the two below it
  for (uint32_t y = 8; y < 80; ++y)
    for (uint32_t px = 8; px < 200; ++px)
      if (std::array<uint8_t, 4> p = failed->at(px, y); p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
  EXPECT_GT(bright, 100) << "no text in the band";
  const testing::PixelProbe still_running[] = {{"the previous code's blue below the band", 160, 190, {0, 0, 255, 255}}};
  testing::expect_pixels(*failed, still_running, 2);
  EXPECT_FALSE(band_at(*failed, 70)) << "two lines: the error, and that the previous code still runs";

  write_file(dir / "game" / "shade.tl", "local a: number = 'x'\nlocal b: string = 1\nlocal c: boolean = 2\nreturn { green = a }\n");
  std::optional<Png> three = window_when(x.display(), [](const Png& shot) { return band_at(shot, 70); });
  ASSERT_TRUE(three) << "no line for the two more errors: " << read_file(err);
  EXPECT_NE(read_file(err).find("shade.tl:3:20:"), std::string::npos) << read_file(err);
  EXPECT_FALSE(band_at(*three, 90)) << "three lines";
  testing::expect_pixels(*three, still_running, 2);

  write_file(dir / "game" / "shade.tl", "return { green = 1.0 }\n");
  std::optional<Png> fixed = window_when(x.display(), [](const Png& shot) { return shot.at(160, 190)[1] > 250; });
  ASSERT_TRUE(fixed) << "the fix did not reload: " << read_file(err);
  EXPECT_FALSE(has_band(*fixed));
  const testing::PixelProbe reloaded[] = {{"the new code's green, top", 315, 4, {0, 255, 0, 255}},
                                          {"the new code's green, bottom", 160, 190, {0, 255, 0, 255}}};
  testing::expect_pixels(*fixed, reloaded, 2);
  run.signal(SIGTERM);
  std::optional<quarlo::testing::ExitStatus> ended = run.wait(120s);
  ASSERT_TRUE(ended) << read_file(err);
  EXPECT_EQ(ended->code, 0) << read_file(err);
}

// Standard error as the player's: the game's own lines, warnings and errors, not the engine's detail;
// QUARLO_LOG sets another filter, under which the game's print still shows unless its target is off.
TEST(HostRunDevLoop, StandardErrorShowsTheGamesOwnLines) {
  constexpr std::string_view main = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.load()
   print("hello from the game")
   quarlo.log.warn("low on gold")
end
return Game
)";
  struct Case {
    const char* log;  // QUARLO_LOG; empty: unset
    bool printed, engine_info;
  } cases[] = {
      {"", true, false},
      {"warn", true, false},
      {"script=off", false, true},
      {"info", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    TempDir dir{"-stderr"};
    testing::RunResult r =
        testing::run_host_game(dir, kProject, main, {"-headless", "-max-frames=3"}, "", {{"QUARLO_LOG", c.log}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("] [main.tl] hello from the game\n") != std::string::npos, c.printed) << r.err;
    EXPECT_EQ(r.err.find(" INFO  quarlo_host::main_loop] ") != std::string::npos, c.engine_info) << r.err;
    if (std::string_view(c.log).empty()) {
      std::vector<std::string> messages;  // each line without its time, level and target
      for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        messages.push_back(r.err.substr(r.err.find("] ", at) + 2, end - r.err.find("] ", at) - 2));
      EXPECT_EQ(messages, (std::vector<std::string>{"[main.tl] hello from the game", "[main.tl] low on gold"})) << r.err;
    }
  }
}

// A fresh home: the runner makes the game's data folder, as the player does, so saves are written.
TEST(HostRunDevLoop, AFreshDataFolderIsMadeForTheSaves) {
  TempDir dir{"-data"};
  constexpr std::string_view main = R"(local quarlo = require("quarlo")
local Game: quarlo.Game = {}
function Game.load() quarlo.save.write("best", 1, { high = 7 }) end
return Game
)";
  testing::RunResult r = testing::run_host_game(dir, kProject, main, {"-headless", "-max-frames=3"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "data" / "Dev Loop" / "saves" / "best.sav")) << r.err;
}

// A game that cannot load, run for a screenshot: its errors are the last lines, after what the host
// said about the screenshot it could not take.
TEST(HostRunDevLoop, AGameThatFailsToLoadSaysSoLast) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  TempDir dir{"-load"};
  testing::RunResult r = testing::run_host_game(dir, kProject, "error(\"broken on purpose\")\n",
                                                {"-screenshot=shot.png", "-screenshot-frame=10"}, x.display());
  EXPECT_EQ(r.exit_code, 1);
  std::string tail = "the game stopped while loading:\n";
  size_t at = r.err.rfind(tail);
  ASSERT_NE(at, std::string::npos) << r.err;
  std::string after = r.err.substr(at + tail.size());
  EXPECT_NE(after.find("broken on purpose"), std::string::npos) << r.err;
  EXPECT_EQ(after.find("[host]"), std::string::npos) << "nothing after it: " << after;
}

}  // namespace
}  // namespace quarlo::player
