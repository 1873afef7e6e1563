// quarlo-host-run runs a folder with its project's [window] settings as the player does, its own
// arguments overriding them, and quarlo.window reports the settings in force. A folder with a 40 fps
// cap, no pause without focus and fullscreen, in a window on a private X server: the window takes the
// whole screen, no frame is shorter than the cap allows (dt, the engine's own clock, counted against it), the
// game runs on once the focus is taken away, and quarlo.window says so; the player does the same with
// the same folder. Headless runs show what the game is told for each mix of settings and arguments.
#include <gtest/gtest.h>

#include <chrono>

#include "host_run_game.h"
#include "quarlo/testing/child_process.h"
#include "window_capture.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Says at frame 3 what quarlo.window reports; once the focus is lost, counts 30 drawn frames and the
// updates among them, then says how many frames after the first were shorter than 1/41 s and quits.
constexpr std::string_view kWindowGame = R"(local quarlo = require("quarlo")
local Game = {}
local frames, quick, lost, updates, draws = 0, 0, false, 0, 0
function Game.focus(focused) if not focused then lost = true end end
function Game.update(dt)
  frames = frames + 1
  if frames > 1 and dt < 1 / 41 then quick = quick + 1 end
  if frames == 3 then
    local w = quarlo.window
    print(string.format("window: max_fps %d pause_when_unfocused %s fullscreen %s vsync %s", w.max_fps(),
      tostring(w.pause_when_unfocused()), tostring(w.fullscreen()), tostring(w.vsync())))
  end
  if lost then updates = updates + 1 end
end
function Game.draw()
  quarlo.draw.clear({ r = 0, g = 0, b = 1 })
  if lost then
    draws = draws + 1
    if draws == 30 then
      print(string.format("without focus: %d updates in 30 frames; %d frames under 1/41 s", updates, quick))
      quarlo.app.quit()
    end
  end
end
return Game
)";

constexpr std::string_view kCapped =
    "name = \"Capped\"\nentry = \"main.lua\"\n[window]\nwidth = 160\nheight = 120\nmax_fps = 40\n"
    "pause_when_unfocused = false\nfullscreen = true\n";

TEST(HostRunWindow, TheFoldersWindowSettingsRunAsInThePlayer) {
  struct Case {
    const char* name;
    bool player;
  } cases[] = {{"quarlo-host-run", false}, {"the player", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::XvfbDisplay x;
    ASSERT_TRUE(x.ok()) << x.error();
    TempDir dir{"-window"};
    write_file(dir / "game" / "quarlo.toml", kCapped);
    write_file(dir / "game" / "main.lua", kWindowGame);
    fs::create_directories(dir / "out");
    fs::path err = dir / "out" / "stderr.txt";
    std::unique_ptr<quarlo::testing::ChildProcess> run;
    if (c.player) {
      fs::copy_file(QUARLO_PLAYER_EXE, dir / "quarlo");
      run = std::make_unique<quarlo::testing::ChildProcess>(dir / "quarlo", std::vector<std::string>{"--max-frames=5000"},
                                                            testing::host_run_env(dir, x.display()), dir.path(),
                                                            dir / "out" / "stdout.txt", err);
    } else {
      run = testing::start_host_folder(dir, {"-max-frames=5000"}, x.display());
    }
    ASSERT_TRUE(run->started());
    ASSERT_TRUE(quarlo::testing::wait_for_text(err, "window: ", 120s)) << read_file(err);
    ASSERT_TRUE(testing::take_focus_away(x.display()));
    std::optional<quarlo::testing::ExitStatus> ended = run->wait(300s);
    ASSERT_TRUE(ended) << read_file(err);
    EXPECT_EQ(ended->code, 0) << read_file(err);
    std::string log = read_file(err);
    EXPECT_NE(log.find("window: max_fps 40 pause_when_unfocused false fullscreen true vsync true"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[platform] window created: \"Capped\" 1024x768 px"), std::string::npos)
        << "the private X server's whole screen: " << log;
    EXPECT_NE(log.find("[host] frame rate capped at 40 fps"), std::string::npos) << log;
    EXPECT_NE(log.find("without focus: 30 updates in 30 frames; 0 frames under 1/41 s"), std::string::npos) << log;
  }
}

// What quarlo.window reports is what the host runs with: the project's settings, the arguments given
// after them winning, and a play file's run never pausing.
TEST(HostRunWindow, QuarloWindowReportsTheSettingsInForce) {
  struct Case {
    const char* name;
    std::string window;  // the [window] table's keys
    std::vector<std::string> args;
    std::string reported;
  } cases[] = {
      {"the project's settings", "max_fps = 40\npause_when_unfocused = false\nfullscreen = true\nvsync = false\n", {},
       "max_fps 40 pause_when_unfocused false fullscreen true vsync false"},
      {"the arguments alone", "", {"-max-fps=30", "-no-pause-unfocused", "-fullscreen", "-no-vsync"},
       "max_fps 30 pause_when_unfocused false fullscreen true vsync false"},
      {"an argument over the project's cap", "max_fps = 40\n", {"-max-fps=25"},
       "max_fps 25 pause_when_unfocused true fullscreen false vsync true"},
      {"a play file's run", "", {"-play=idle.lua"}, "max_fps 0 pause_when_unfocused false fullscreen false vsync true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"-window-report"};
    write_file(dir / "idle.lua", "return function() end\n");
    std::vector<std::string> args = {"-headless", "-max-frames=5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    write_file(dir / "game" / "quarlo.toml", "name = \"Report\"\nentry = \"main.lua\"\n[window]\n" + c.window);
    write_file(dir / "game" / "main.lua", kWindowGame);
    testing::RunResult r = testing::run_host_folder(dir, args, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("window: " + c.reported), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace quarlo::player
