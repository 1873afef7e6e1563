// test_driver.h: quarlo-test, the program that runs a game's test files: its command line, the run of
// one test file in its own headless engine, and the report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarlo/player/play_file.h"
#include "quarlo/script/test_runner.h"

namespace quarlo::test_driver {

struct TestCommand {
  enum class Kind : uint8_t { Run, Help, Rejected };
  Kind kind = Kind::Run;
  uint64_t seed = player::kPlaySeed;                // --seed=N
  std::optional<std::filesystem::path> save_root;   // --save-root=DIR; a fresh temporary folder when absent
  std::filesystem::path game_dir;
  std::vector<std::string> files;                   // inside the game directory; empty: the default set
  std::optional<std::filesystem::path> play;        // --play=FILE (relative to the working folder): a play run
  std::optional<uint64_t> max_frames;               // --max-frames=N, N > 0: a play run's frame limit
  double test_timeout = 30;                         // --test-timeout=S: seconds of real time a test may run; 0 none
  bool allow_empty = false;                         // --allow-empty: a game without test files passes
  std::string message;                              // Rejected: why
};

// Reads the arguments (without the program name); the first bad one is the message.
TestCommand parse_test_args(std::span<const std::string> args);

// The usage text, every line ended by a line feed.
extern const std::string_view test_usage_text;

// Every tests/*.tl and tests/*.lua of the game directory, as "tests/<name>", sorted.
std::vector<std::string> default_test_files(const std::filesystem::path& game_dir);

// A test file's name relative to the game's root: an absolute path inside the root becomes the path
// below it ('/' separators); any other name is kept as given (the confinement check answers for it).
std::string game_relative_name(const std::filesystem::path& root, const std::string& file);

// One test file (relative to the game folder, or an absolute path inside it) run as the entry of a
// headless engine with the player's plugins, on a virtual clock,
// each test within `time_limit` seconds of real time (0: none). A test that runs out of time ends its
// engine; the tests after it run in a fresh one. The runner holds every engine's results in order, the
// test a signal cut short (`current`), or why the file could not start.
std::shared_ptr<script::TestRunner> run_test_file(const std::filesystem::path& game_dir, const std::string& file,
                                                  uint64_t seed, const std::filesystem::path& save_root,
                                                  double time_limit);

// A play run: the game of the directory run headless as the player runs it (not in test mode), its
// input driven by the play file, on a virtual clock, for at most `max_frames` frames when given. The
// log goes to the standard error stream. False, with the reason, when the game does not load (the run
// ends there) or the engine cannot start, or when the game or the play file raised a runtime error (the
// first is in the log).
bool run_play_file(const std::filesystem::path& game_dir, const std::filesystem::path& play,
                   std::optional<uint64_t> max_frames, uint64_t seed, const std::filesystem::path& save_root,
                   std::string& failure);

// "ok <name>", or "FAIL <name>: <message>" for a test that failed.
std::string result_line(const script::TestResult& result);
// The report lines of one file's run: "ok <name>" or "FAIL <name>: <message>" per result, "FAIL <name>:
// the run ended before the test did" for a test cut short, and "FAIL <file>: <message>" when an engine
// of the file could not start.
std::vector<std::string> report_lines(const std::string& file, const script::TestRunner& runner);
// True when every test passed, none was cut short and the file started.
bool all_passed(const script::TestRunner& runner);

// Why `game_dir` cannot be tested (no such folder, no quarlo.toml in it); none when it can.
std::optional<std::string> game_folder_problem(const std::filesystem::path& game_dir);

// The whole program: 0 every test passed, 1 otherwise (a failed test, a file that could not start, no
// test files without --allow-empty, a run a signal ended), 2 for a bad command line or a game folder,
// play file or save root that cannot be used.
int test_driver_main(std::span<const std::string> args);

}  // namespace quarlo::test_driver
