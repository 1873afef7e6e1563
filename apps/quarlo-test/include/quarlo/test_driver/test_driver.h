// test_driver.h: quarlo-test, the program that runs a game's test files: its command line, the run of
// one test file in its own headless engine, and the report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarlo/script/test_runner.h"

namespace quarlo::test_driver {

struct TestCommand {
  enum class Kind : uint8_t { Run, Help, Rejected };
  Kind kind = Kind::Run;
  uint64_t seed = 1;                                // --seed=N
  std::optional<std::filesystem::path> save_root;   // --save-root=DIR; a fresh temporary folder when absent
  std::filesystem::path game_dir;
  std::vector<std::string> files;                   // inside the game directory; empty: the default set
  std::optional<std::filesystem::path> play;        // --play=FILE (relative to the working folder): a play run
  std::optional<uint64_t> max_frames;               // --max-frames=N, N > 0: a play run's frame limit
  std::string message;                              // Rejected: why
};

// Reads the arguments (without the program name); the first bad one is the message.
TestCommand parse_test_args(std::span<const std::string> args);

// The usage text, every line ended by a line feed.
extern const std::string_view test_usage_text;

// Every tests/*.tl and tests/*.lua of the game directory, as "tests/<name>", sorted.
std::vector<std::string> default_test_files(const std::filesystem::path& game_dir);

// One test file run as the entry of a headless engine with the player's plugins, on a virtual clock.
// The runner holds the results, or why the file could not start.
std::shared_ptr<script::TestRunner> run_test_file(const std::filesystem::path& game_dir, const std::string& file,
                                                  uint64_t seed, const std::filesystem::path& save_root);

// A play run: the game of the directory run headless as the player runs it (not in test mode), its
// input driven by the play file, on a virtual clock, for at most `max_frames` frames when given. The
// log goes to the standard error stream. False, with the reason, when the game or the engine cannot start.
bool run_play_file(const std::filesystem::path& game_dir, const std::filesystem::path& play,
                   std::optional<uint64_t> max_frames, uint64_t seed, const std::filesystem::path& save_root,
                   std::string& failure);

// The report lines of one file's run: "ok <name>", "FAIL <name>: <message>", or "FAIL <file>: <message>"
// when it could not start.
std::vector<std::string> report_lines(const std::string& file, const script::TestRunner& runner);
// True when every test passed and the file started.
bool all_passed(const script::TestRunner& runner);

// The whole program: 0 every test passed, 1 otherwise, 2 for a bad command line.
int test_driver_main(std::span<const std::string> args);

}  // namespace quarlo::test_driver
