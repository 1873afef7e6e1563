// args.cpp: quarlo-test's command line.
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "quarlo/test_driver/test_driver.h"

namespace quarlo::test_driver {

// The header's extern declaration gives this const external linkage; without it the definition
// would be local to this file. The defaults are written out by hand, so a change to one in
// TestCommand, such as the 30 second timeout, must be made here too.
const std::string_view test_usage_text =
    "usage: quarlo-test [--seed=N] [--save-root=DIR] [--test-timeout=S] [--allow-empty] <game dir> [test file ...]\n"
    "       quarlo-test --play=FILE [--max-frames=N] [--seed=N] [--save-root=DIR] <game dir>\n"
    "  runs the game's test files (default: every tests/*.tl and tests/*.lua), each in its own headless\n"
    "  engine, and prints \"ok <name>\" or \"FAIL <name>: <message>\" per test\n"
    "  --seed=N          the run's seed (quarlo.test.seed, math.random), default 1\n"
    "  --save-root=DIR   where each test's save folder test_<n> goes (made when missing), default a fresh\n"
    "                    temporary folder\n"
    "  --test-timeout=S  seconds of real time a test may run before it fails, default 30; 0 for none\n"
    "  --allow-empty     a game without test files passes (otherwise that is a failure)\n"
    "  --play=FILE       instead of tests, run the game headless with its input driven by the play file\n"
    "                    (a .lua or .tl file returning function(t, frame, game)); the log goes to stderr\n"
    "  --max-frames=N    with --play: stop after N frames\n"
    "  the game's and the tests' print and quarlo.log lines go to stderr (QUARLO_LOG changes what is logged)\n"
    "  exit status: 0 every test passed, 1 a test failed, a file could not start, there were no test\n"
    "  files, a play run's game or play file raised a runtime error, its play file did not load or a\n"
    "  signal ended the run, 2 a bad command line or a game folder, play file or save root that cannot\n"
    "  be used\n";

// Goes through the arguments once, filling the command as it reads, then checks the combinations
// that depend on more than one option. Options and positional arguments may be mixed in any order,
// and a repeated option overwrites its earlier value.
TestCommand parse_test_args(std::span<const std::string> args) {
  TestCommand cmd;
  // Returns a copy of the command with whatever was parsed so far still in it, so a caller must
  // look at `kind` before using the other fields.
  auto reject = [&](std::string message) {
    cmd.kind = TestCommand::Kind::Rejected;
    cmd.message = std::move(message);
    return cmd;
  };
  std::vector<std::string> positional;
  // Views string literals only, so it stays valid after the loop; empty means no such option was
  // seen.
  std::string_view test_only;  // the last option that only a test run takes
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      // Returns at once, so help wins over bad arguments after it but not over one before it.
      cmd.kind = TestCommand::Kind::Help;
      return cmd;
    }
    if (a.starts_with("--seed=")) {
      std::string_view v = std::string_view(a).substr(7);
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), cmd.seed);
      // from_chars stops at the first character it cannot use, so "12x" parses as 12 and is caught
      // by the `end` test. A minus sign or a value above 64 bits is reported through `ec`.
      if (v.empty() || ec != std::errc() || end != v.data() + v.size()) {
        return reject(fmt::format("--seed must be an unsigned 64-bit integer, got \"{}\"", v));
      }
    } else if (a.starts_with("--play=")) {
      std::string_view v = std::string_view(a).substr(7);
      if (v.empty()) return reject("--play must name a play file");
      cmd.play = std::filesystem::path(v);
    } else if (a.starts_with("--max-frames=")) {
      std::string_view v = std::string_view(a).substr(13);
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // Zero is refused because run_play_file passes 0 to the script configuration when no limit
      // was given.
      if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n == 0) {
        return reject(fmt::format("--max-frames must be a whole number > 0, got \"{}\"", v));
      }
      cmd.max_frames = n;
    } else if (a.starts_with("--test-timeout=")) {
      std::string_view v = std::string_view(a).substr(15);
      double s = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s, std::chars_format::general);
      // from_chars also reads "inf" and "nan", which isfinite turns away. Fractions and exponents
      // pass, so "1e3" is 1000 seconds.
      if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(s) || s < 0) {
        return reject(fmt::format("--test-timeout must be a number of seconds >= 0, got \"{}\"", v));
      }
      cmd.test_timeout = s;
      test_only = "--test-timeout";
    } else if (a == "--allow-empty") {
      cmd.allow_empty = true;
      test_only = "--allow-empty";
    } else if (a.starts_with("--save-root=")) {
      std::string_view v = std::string_view(a).substr(12);
      if (v.empty()) return reject("--save-root must name a folder");
      cmd.save_root = std::filesystem::path(v);
    } else if (a.starts_with("-") && a.size() > 1) {
      return reject(fmt::format("unknown option \"{}\"", a));
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return reject("no game directory given");
  cmd.game_dir = positional.front();
  cmd.files.assign(positional.begin() + 1, positional.end());
  // These checks wait until the loop is over so that the order of the options does not matter:
  // --max-frames may come before --play.
  if (cmd.max_frames && !cmd.play) return reject("--max-frames is for a play run (--play=FILE)");
  if (cmd.play && !cmd.files.empty()) return reject("a play run takes no test files");
  if (cmd.play && !test_only.empty()) return reject(fmt::format("{} is for a test run, not a play run", test_only));
  return cmd;
}

}  // namespace quarlo::test_driver
