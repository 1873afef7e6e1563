// program_runs.h: the programs a game author runs (the installed player, quarlo-host-run, quarlo-test)
// started on an installed game with the whole log on standard error, for end-to-end tests that signal
// them or wait for them to end; and game code stuck in a call the count hook never reaches.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <map>
#include <optional>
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
// whole log on standard error (QUARLO_LOG=info), where waits read it as it grows. It starts with
// `blocked` signals blocked.
inline Child start_program(const Install& p, const fs::path& program, const std::vector<std::string>& args,
                           std::string_view tag, const std::vector<int>& blocked = {}) {
  Child c{p.scratch() / fmt::format("{}.out", tag), p.scratch() / fmt::format("{}.err", tag), nullptr};
  std::map<std::string, std::string> env = p.env;
  env["QUARLO_LOG"] = "info";
  c.process =
      std::make_unique<quarlo::testing::ChildProcess>(program, args, env, p.dir.path(), c.out, c.err, false, blocked);
  return c;
}

// What the player and quarlo-host-run log when the watchdog ends them: `after` what the stop fell due,
// and `where` that leaves the game.
inline std::string stuck_line(std::string_view after, std::string_view where) {
  return fmt::format("[player] game code is stuck in a call that cannot be stopped, 5 s after {}; the process ends "
                     "here, {}",
                     after, where);
}

// One program run on its own installed game: what it is given, when it is signalled, how it must end.
struct ProgramCase {
  const char* name;
  const char* program;             // the player when null; the game folder goes first for the others
  std::vector<std::string> args;
  std::string main_lua;
  std::string wait_for;            // one SIGTERM once standard error holds it; empty: no signal
  int code;                        // the exit code
  std::vector<std::string> err;    // each in standard error
  std::optional<std::string> out{};  // standard output, whole
  std::string not_err{};             // never in standard error, when not empty
  std::vector<int> blocked{};        // signals blocked in the program from its start
};

// Installs a game for every case (the project, its main_lua and `files`, each a path below the install's
// folder and its text), starts them all at once, then signals each as it asks and checks how it ended.
// `bound` is for start-up and the stops on a loaded machine, far past what any case takes.
inline void run_program_cases(const std::vector<ProgramCase>& cases, const std::string& project,
                              const std::map<std::string, std::string>& files = {},
                              std::chrono::seconds bound = std::chrono::seconds(120)) {
  struct Running {
    Install install;
    Child child;
  };
  std::vector<std::unique_ptr<Running>> runs;
  for (const ProgramCase& c : cases) {
    auto run = std::make_unique<Running>();
    run->install.game(project, c.main_lua);
    for (const auto& [path, text] : files) write_file(run->install.dir / path, text);
    std::vector<std::string> args = c.args;
    if (c.program) args.insert(args.begin(), (run->install.dir / "game").string());
    run->child =
        start_program(run->install, c.program ? fs::path(c.program) : run->install.program, args, "run", c.blocked);
    ASSERT_TRUE(run->child.process->started()) << c.name;
    runs.push_back(std::move(run));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const ProgramCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Child& run = runs[i]->child;
    if (!c.wait_for.empty()) {
      ASSERT_TRUE(quarlo::testing::wait_for_text(run.err, c.wait_for, bound)) << read_file(run.err);
      run.process->signal(SIGTERM);
    }
    std::optional<quarlo::testing::ExitStatus> ended = run.process->wait(bound);
    ASSERT_TRUE(ended) << "still running: " << read_file(run.err);
    EXPECT_EQ(ended->code, c.code);
    std::string err = read_file(run.err);
    for (const std::string& line : c.err) EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    if (c.out) {
      EXPECT_EQ(read_file(run.out), *c.out);
    }
    if (!c.not_err.empty()) {
      EXPECT_EQ(err.find(c.not_err), std::string::npos) << err;
    }
  }
}

}  // namespace quarlo::player::testing
