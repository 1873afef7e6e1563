// program_runs.h: the programs a game author runs (the installed player, quarlo-host-run, quarlo-test)
// started on an installed game with the whole log on standard error, for end-to-end tests that signal
// them or wait for them to end; and game code stuck in a call the count hook never reaches.
#pragma once

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "player_install.h"
#include "quarlo/testing/child_process.h"

namespace quarlo::player::testing {

// One of Lua's own C functions backtracking for far longer than any test waits.
constexpr std::string_view kStuckCall = "string.find(string.rep('a', 200000), '.-.-.-.-b')";

// Says when it is running and when it unloads; `update` is the body of Game.update, `unload` runs in
// Game.unload after its line.
inline std::string game_lua(std::string_view update = "", std::string_view unload = "") {
  return fmt::format(
      "local quarlo = require(\"quarlo\")\n"
      "local Game = {{}}\n"
      "function Game.load() quarlo.log.info(\"ready\") end\n"
      "function Game.update() {} end\n"
      "function Game.unload() quarlo.log.info(\"unload ran\") {} end\n"
      "return Game\n",
      update, unload);
}

struct Child {
  fs::path out, err;
  std::unique_ptr<quarlo::testing::ChildProcess> process;
};

// `program` with `args` in the install's folder, its streams in its scratch folder under `tag`; the run's
// whole log on standard error (QUARLO_LOG=info), where waits read it as it grows.
inline Child start_program(const Install& p, const fs::path& program, const std::vector<std::string>& args,
                           std::string_view tag) {
  Child c{p.scratch() / fmt::format("{}.out", tag), p.scratch() / fmt::format("{}.err", tag), nullptr};
  std::map<std::string, std::string> env = p.env;
  env["QUARLO_LOG"] = "info";
  c.process = std::make_unique<quarlo::testing::ChildProcess>(program, args, env, p.dir.path(), c.out, c.err);
  return c;
}

// What the player and quarlo-host-run log when the watchdog ends them: `after` what the stop fell due,
// and `where` that leaves the game.
inline std::string stuck_line(std::string_view after, std::string_view where) {
  return fmt::format("[player] game code is stuck in a call that cannot be stopped, 5 s after {}; the process ends "
                     "here, {}",
                     after, where);
}

}  // namespace quarlo::player::testing
