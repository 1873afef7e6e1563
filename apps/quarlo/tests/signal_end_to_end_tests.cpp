// End to end: SIGTERM and SIGINT end an installed player, and quarlo-host-run, as quarlo.app.quit() does:
// the run logs why, Game.unload runs, a host tells its joined client, and the program exits 0. Game code
// that never returns is stopped after the signal's grace; a second signal ends the process at once. The
// bounds are for start-up on a loaded machine; nothing here measures how fast a signal is answered.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <string>
#include <vector>

#include "program_runs.h"
#include "quarlo/testing/child_process.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

namespace fs = std::filesystem;
using quarlo::testing::ChildProcess;
using quarlo::testing::ExitStatus;
using testing::Child;
using testing::free_udp_port;
using testing::game_lua;
using testing::Install;
using testing::kStuckCall;
using testing::run_program_cases;
using testing::start_program;
using testing::stuck_line;
using testing::read_file;
using testing::wait_for_text;
using testing::write_file;

constexpr std::chrono::seconds kBound{60};

TEST(SignalEndToEnd, SignalsEndTheRunAsAQuitDoes) {
  const struct {
    const char* name;
    bool host_run;           // quarlo-host-run instead of the player
    std::string main_lua;
    int sig;
    std::vector<std::string> logged;
  } cases[] = {
      {"an idle game, SIGTERM", false, game_lua(), SIGTERM,
       {"[host] SIGTERM received, exiting", "[main.lua] unload ran", "[host] clean exit"}},
      {"an idle game, SIGINT", false, game_lua(), SIGINT,
       {"[host] SIGINT received, exiting", "[main.lua] unload ran", "[host] clean exit"}},
      {"game code that never returns", false, game_lua("while true do end"), SIGTERM,
       {"main.lua:4: stopped: SIGTERM asked the run to end", "[host] SIGTERM received, exiting",
        "[main.lua] unload ran"}},
      {"quarlo-host-run", true, game_lua(), SIGTERM, {"[host] SIGTERM received, exiting", "[main.lua] unload ran"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install p;
    p.game("name = \"Signalled\"\nentry = \"main.lua\"\n", c.main_lua);
    Child run = c.host_run ? start_program(p, QUARLO_HOST_RUN_EXE, {(p.dir / "game").string(), "-headless"}, "run")
                           : start_program(p, p.program, {"--headless"}, "run");
    ASSERT_TRUE(run.process->started());
    ASSERT_TRUE(wait_for_text(run.err, "[main.lua] ready", kBound)) << read_file(run.err);
    run.process->signal(c.sig);
    std::optional<ExitStatus> ended = run.process->wait(kBound);
    ASSERT_TRUE(ended) << "still running after the signal";
    EXPECT_EQ(ended->code, 0);
    std::string err = read_file(run.err);
    for (const std::string& line : c.logged) EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
}

// Game code stuck inside one of Lua's C functions never meets the count hook; the watchdog ends each
// program once the stop has been due for 5 s: quarlo-test past a test's limit, quarlo-host-run past its
// time limit, the player after one SIGTERM, a frame-limited play run past one frame's budget. They run
// at once; each takes its limit, the signal's grace and the watchdog's 5 s (7 to 9 s here, 15 s for the
// frame's 10 s budget), and the bound is only for a machine that is far slower.
TEST(SignalEndToEnd, ARunStuckInACallThatCannotBeStoppedStillEnds) {
  const std::string main_lua = game_lua(kStuckCall), no_unload = "unload ran";
  run_program_cases(
      {
          {"quarlo-test past --test-timeout", QUARLO_TEST_EXE, {"--test-timeout=2"}, main_lua, "", 1,
           {"no later test runs"},
           "ok passes first\nFAIL stuck: ran longer than 2 s; stuck in a call that cannot be stopped, so the run ends "
           "here\n",
           no_unload},
          {"quarlo-host-run past -max-seconds", QUARLO_HOST_RUN_EXE, {"-headless", "-max-seconds=2"}, main_lua, "", 1,
           {stuck_line("the run's time limit passed", "without Game.unload")}, "", no_unload},
          {"the player after one SIGTERM", nullptr, {"--headless"}, main_lua, "[main.lua] ready", 0,
           {stuck_line("SIGTERM asked the run to end", "without Game.unload")}, "", no_unload},
          {"quarlo-test --play past a frame's budget", QUARLO_TEST_EXE, {"--play=play.lua", "--max-frames=600"},
           main_lua, "", 1,
           {"one frame's game code ran for 10 s; the game was stuck in a call that cannot be stopped, so the process "
            "ends here, without Game.unload"},
           "", no_unload},
      },
      "name = \"Stuck\"\nentry = \"main.lua\"\n",
      {{"game/tests/stuck.lua",
        fmt::format("local t = require('quarlo').test\nt.test('passes first', function() end)\n"
                    "t.test('stuck', function() {} end)\nt.test('never runs', function() end)\n",
                    kStuckCall)},
       {"play.lua", "return function() end\n"}});
}

// The first signal's orderly end is under way but Game.unload is stuck in a call the count hook never
// reaches (the watchdog would end it 6 s after the signal); the second ends the process at once.
TEST(SignalEndToEnd, ASecondSignalEndsTheProcessAtOnce) {
  Install p;
  p.game("name = \"Stuck\"\nentry = \"main.lua\"\n", game_lua("", kStuckCall));
  Child run = start_program(p, p.program, {"--headless"}, "run");
  ASSERT_TRUE(wait_for_text(run.err, "[main.lua] ready", kBound)) << read_file(run.err);
  run.process->signal(SIGTERM);
  ASSERT_TRUE(wait_for_text(run.err, "[host] SIGTERM received, exiting", kBound)) << read_file(run.err);
  EXPECT_FALSE(run.process->wait(std::chrono::milliseconds(200)));  // the first one did not end it
  run.process->signal(SIGTERM);
  std::optional<ExitStatus> ended = run.process->wait(kBound);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGTERM);
}

// A host stopped by SIGTERM (a service manager's stop, a CI timeout) tells its joined client why.
constexpr std::string_view kPairLua = R"(local quarlo = require("quarlo")
local net = quarlo.net
local Game = {}
function Game.load() net.start() end
function Game.peer_joined(p)
  if p.id ~= net.me() then quarlo.log.info("a peer joined") end
end
function Game.unload() quarlo.log.info("unload ran") end
return Game
)";

TEST(SignalEndToEnd, AHostEndedBySigtermTellsItsClientTheServerIsShuttingDown) {
  Install host, client;
  host.game("name = \"Pair\"\nentry = \"main.lua\"\n", kPairLua);
  client.game("name = \"Pair\"\nentry = \"main.lua\"\n", kPairLua);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  Child hosting = start_program(host, host.program, {"--headless", "--host", fmt::format("--port={}", port)}, "host");
  ASSERT_TRUE(wait_for_text(hosting.err, "[net]", kBound)) << read_file(hosting.err);
  Child joined = start_program(client, client.program, {"--headless", fmt::format("--join=127.0.0.1:{}", port), "--name=bob"},
                       "client");
  ASSERT_TRUE(wait_for_text(hosting.err, "[main.lua] a peer joined", kBound)) << read_file(hosting.err);

  hosting.process->signal(SIGTERM);
  std::optional<ExitStatus> ended = hosting.process->wait(kBound);
  ASSERT_TRUE(ended) << "the host still runs after SIGTERM";
  EXPECT_EQ(ended->code, 0);
  std::string err = read_file(hosting.err);
  EXPECT_NE(err.find("(user bob, server shutting down)"), std::string::npos) << err;
  EXPECT_NE(err.find("[main.lua] unload ran"), std::string::npos) << err;
  EXPECT_TRUE(wait_for_text(joined.err,
                            fmt::format("[net] disconnected from 127.0.0.1:{}: kicked: server shutting down", port),
                            kBound))
      << read_file(joined.err);

  joined.process->signal(SIGINT);
  ended = joined.process->wait(kBound);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0);
}

}  // namespace
}  // namespace quarlo::player
