// End to end: the author's runners on a game folder, as a new user runs them. A play file that does not
// load (it raises, does not parse, or returns no function) fails the run of quarlo-host-run -play and of
// quarlo-test --play with its reason, as one that raises inside its function does; the game runs on
// undriven to its frame limit. quarlo-host-run refuses an argument it does not know before anything
// starts, as the player refuses one of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runs.h"

namespace quarlo::player {
namespace {

using testing::run_program_cases;

const std::string kIdleProject = "name = \"Idle\"\nentry = \"main.lua\"\n";
const std::string kIdleGame = "local Game = {}\nfunction Game.update() end\nreturn Game\n";

TEST(RunnerEndToEnd, APlayFileThatDoesNotLoadFailsTheRunWithItsReason) {
  struct Broken {
    const char* name;
    std::string file, reason;
  } broken[] = {
      {"it raises", "raise.lua", "raise.lua:1: no play today"},
      {"it does not parse", "syntax.lua", "syntax.lua:2: ')' expected near <eof>"},
      {"it returns a table", "table.lua", "table.lua: a play file must return a function (t, frame, game), got table"},
  };
  std::vector<testing::ProgramCase> cases;
  std::vector<std::string> names;
  for (const Broken& b : broken) names.insert(names.end(), {std::string("quarlo-host-run -play, ") + b.name,
                                                            std::string("quarlo-test --play, ") + b.name});
  for (size_t i = 0; i < std::size(broken); ++i) {
    const Broken& b = broken[i];
    std::vector<std::string> err = {b.reason, "[script] play: " + b.file + " did not load; nothing drives the input",
                                    "the game had 1 runtime error (the first is above)"};
    cases.push_back({names[2 * i].c_str(), QUARLO_HOST_RUN_EXE, {"-headless", "-max-frames=5", "-play=" + b.file}, kIdleGame, "", 1,
                     err});
    cases.push_back({names[2 * i + 1].c_str(), QUARLO_TEST_EXE, {"--max-frames=5", "--play=" + b.file}, kIdleGame, "", 1, err});
  }
  run_program_cases(cases, kIdleProject,
                    {{"raise.lua", "error('no play today')\n"},
                     {"syntax.lua", "return function(t, frame\n"},
                     {"table.lua", "return {}\n"}});
}

TEST(RunnerEndToEnd, QuarloHostRunRefusesAnArgumentItDoesNotKnowAsThePlayerDoes) {
  const std::string host_run_usage = "\n\nusage: quarlo-host-run GAME_DIR [host arguments...]\n";
  auto refused = [&](const char* name, const char* program, std::vector<std::string> args, const std::string& usage) {
    std::string message = "unknown argument \"" + args.back() + "\"";
    return testing::ProgramCase{name, program, std::move(args), kIdleGame, "", 2, {message + usage}, std::nullopt,
                                "booting"};
  };
  run_program_cases(
      {
          refused("a flag no reader takes", QUARLO_HOST_RUN_EXE, {"-headless", "-max-frames=3", "-bogus-flag"},
                  host_run_usage),
          refused("a player's flag", QUARLO_HOST_RUN_EXE, {"-headless", "-max-frames=3", "--host"}, host_run_usage),
          refused("a misspelt limit", QUARLO_HOST_RUN_EXE, {"-headless", "-max-frames=3", "-max-framez=3"},
                  host_run_usage),
          refused("the player", nullptr, {"--headless", "--max-frames=3", "--bogus-flag"}, "\n\nusage: <game> [flags]\n"),
      },
      kIdleProject);
}

}  // namespace
}  // namespace quarlo::player
