// End to end in a window on a private X server: a signal while the game loads ends the run as a quit
// does, with no "could not start" error window; a recording whose game code is stuck in a call that
// cannot be stopped ends by the watchdog, past one recorded frame's budget or after one signal, and
// leaves none of its temporary files. The bounds are for start-up on a loaded machine.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "program_runs.h"
#include "xvfb_display.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using quarlo::testing::ExitStatus;
using testing::Child;
using testing::Install;
using testing::kStuckCall;
using testing::read_file;
using testing::start_program;
using testing::stuck_line;
using testing::wait_for_text;

constexpr std::chrono::seconds kWindowBound{120};

void show_on(Install& p, const platform::testing::XvfbDisplay& x) {
  p.env.erase("SDL_VIDEODRIVER");
  p.env["DISPLAY"] = x.display();
}

TEST(StopWindowEndToEnd, ASignalWhileAWindowedGameLoadsOpensNoErrorWindow) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  Install p;
  show_on(p, x);
  p.game("name = \"Loading\"\nentry = \"main.lua\"\n",
         "local quarlo = require(\"quarlo\")\nquarlo.log.info(\"loading\")\nwhile true do end\n");
  Child run = start_program(p, p.program, {}, "run");
  ASSERT_TRUE(wait_for_text(run.err, "[main.lua] loading", kWindowBound)) << read_file(run.err);
  run.process->signal(SIGTERM);
  // Without the mend the error window opens and the player waits for it until a second signal.
  std::optional<ExitStatus> ended = run.process->wait(kWindowBound);
  ASSERT_TRUE(ended) << "still running: " << read_file(run.err);
  EXPECT_EQ(ended->code, 0);
  std::string log = read_file(p.data("Loading") / "player.log");
  EXPECT_NE(log.find("[host] SIGTERM received, exiting"), std::string::npos) << log;
  EXPECT_EQ(log.find("stopped while loading"), std::string::npos) << log;
  EXPECT_EQ(log.find("--error-scene"), std::string::npos) << log;
}

// Names in the install's folder that the recording made (clip.*).
std::set<std::string> clip_files(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with("clip.")) names.insert(e.path().filename().string());
  return names;
}

bool any_starts_with(const std::set<std::string>& names, std::string_view prefix) {
  for (const std::string& n : names)
    if (n.starts_with(prefix)) return true;
  return false;
}

// The game is stuck from its tenth frame. A recording limited to 2 recorded seconds is limited in frames,
// so that frame's 10 s budget is its stop (15 s in all with the watchdog's 5 s); an unlimited one is
// stopped by one SIGTERM. Both runs go at once; the staged video and the sound file are watched for
// while they run, and must be gone after.
TEST(StopWindowEndToEnd, AStuckRecordingEndsAndLeavesNoTemporaryFiles) {
  platform::testing::XvfbDisplay x;
  ASSERT_TRUE(x.ok()) << x.error();
  const std::string main_lua = fmt::format(
      "local quarlo = require(\"quarlo\")\n"
      "local Game = {{}}\n"
      "function Game.update()\n"
      "  if quarlo.time.frame() == 10 then quarlo.log.info(\"stuck now\") {} end\n"
      "end\n"
      "function Game.draw() quarlo.draw.clear({{ r = 0.2, g = 0.3, b = 0.4 }}) end\n"
      "return Game\n",
      kStuckCall);
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool signalled;
    int code;
    std::string logged;
  } cases[] = {
      {"past one recorded frame's budget", {"-record=clip.mp4", "-max-seconds=2"}, false, 1,
       stuck_line("one frame's game code ran for 10 s", "without Game.unload")},
      {"after one SIGTERM", {"-record=clip.mp4"}, true, 0,
       stuck_line("SIGTERM asked the run to end", "without Game.unload")},
  };
  struct Running {
    Install install;
    Child child;
    std::set<std::string> seen;
    bool signalled = false;
    std::optional<ExitStatus> ended;
  };
  std::vector<std::unique_ptr<Running>> runs;
  for (const auto& c : cases) {
    auto run = std::make_unique<Running>();
    show_on(run->install, x);
    run->install.game("name = \"Stuck\"\nentry = \"main.lua\"\n", main_lua);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), (run->install.dir / "game").string());
    run->child = start_program(run->install, QUARLO_HOST_RUN_EXE, args, "run");
    ASSERT_TRUE(run->child.process->started()) << c.name;
    runs.push_back(std::move(run));
  }
  auto until = std::chrono::steady_clock::now() + 2 * kWindowBound;
  for (bool all_ended = false; !all_ended && std::chrono::steady_clock::now() < until;) {
    all_ended = true;
    for (size_t i = 0; i < runs.size(); ++i) {
      Running& r = *runs[i];
      if (r.ended) continue;
      r.ended = r.child.process->wait(std::chrono::milliseconds(20));
      if (r.ended) continue;
      all_ended = false;
      for (const std::string& n : clip_files(r.install.dir.path())) r.seen.insert(n);
      if (cases[i].signalled && !r.signalled && read_file(r.child.err).find("[main.lua] stuck now") != std::string::npos) {
        r.child.process->signal(SIGTERM);
        r.signalled = true;
      }
    }
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Running& r = *runs[i];
    std::string err = read_file(r.child.err);
    ASSERT_TRUE(r.ended) << "still running: " << err;
    EXPECT_EQ(r.ended->code, cases[i].code);
    EXPECT_NE(err.find(cases[i].logged), std::string::npos) << err;
    EXPECT_TRUE(any_starts_with(r.seen, "clip.recording-")) << "the staged video was never seen";
    EXPECT_TRUE(any_starts_with(r.seen, "clip.sound-")) << "the sound file was never seen";
    EXPECT_EQ(clip_files(r.install.dir.path()), std::set<std::string>{}) << err;
  }
}

}  // namespace
}  // namespace quarlo::player
