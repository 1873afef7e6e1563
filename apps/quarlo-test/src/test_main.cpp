// test_main.cpp: the program's sequence: the command line, the game folder, the save root, each test
// file, the report. A signal ends the engine in progress in order and no later file starts.
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "quarlo/core/stop_signals.h"
#include "quarlo/core/stop_watchdog.h"
#include "quarlo/log/log.h"
#include "quarlo/paths/make_folder.h"
#include "quarlo/player/play_file.h"
#include "quarlo/test_driver/test_driver.h"
#include "stuck_report.h"

namespace quarlo::test_driver {
namespace {

namespace fs = std::filesystem;

void write_out(std::FILE* stream, std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stream); }

// A fresh folder beneath the system's temporary folder, or none.
std::optional<fs::path> make_temporary_root() {
  std::string pattern = (fs::temp_directory_path() / "quarlo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

// Every test file in its own engine, the report on standard output; true when all passed.
bool run_tests(const TestCommand& cmd, const fs::path& save_root) {
  std::vector<std::string> files = cmd.files.empty() ? default_test_files(cmd.game_dir) : cmd.files;
  if (files.empty()) {
    write_out(stderr, fmt::format("no test files in {}{}\n", (cmd.game_dir / "tests").string(),
                                  cmd.allow_empty ? "" : " (--allow-empty accepts that)"));
    return cmd.allow_empty;
  }
  bool passed = true;
  for (const std::string& file : files) {
    if (stop_signal_received() != StopCause::None) break;
    auto runner = run_test_file(cmd.game_dir, file, cmd.seed, save_root, cmd.test_timeout);
    for (const std::string& line : report_lines(file, *runner)) write_out(stdout, line + "\n");
    std::fflush(stdout);
    passed = passed && all_passed(*runner);
  }
  if (StopCause signal = stop_signal_received(); signal != StopCause::None) {
    write_out(stderr, fmt::format("{} ended the run before every test had run\n", stop_signal_name(signal)));
    return false;
  }
  return passed;
}

// The play run; true when the game's engine ran without a runtime error.
bool play(const TestCommand& cmd, const fs::path& save_root) {
  std::string failure;
  bool ran = run_play_file(cmd.game_dir, *cmd.play, cmd.max_frames, cmd.seed, save_root, failure);
  if (!ran) write_out(stderr, failure + "\n");
  if (StopCause signal = stop_signal_received(); signal != StopCause::None) {
    write_out(stderr, fmt::format("{} ended the play run\n", stop_signal_name(signal)));
    return false;
  }
  return ran;
}

// A command line whose game folder, play file or save root cannot be used: exit status 2.
int refuse(const std::string& message) {
  write_out(stderr, message + "\n");
  return 2;
}

}  // namespace

int test_driver_main(std::span<const std::string> args) {
  TestCommand cmd = parse_test_args(args);
  if (cmd.kind == TestCommand::Kind::Help) {
    write_out(stdout, test_usage_text);
    return 0;
  }
  if (cmd.kind == TestCommand::Kind::Rejected) {
    write_out(stderr, fmt::format("{}\n\n{}", cmd.message, test_usage_text));
    return 2;
  }
  if (auto problem = game_folder_problem(cmd.game_dir)) return refuse(*problem);
  if (cmd.play) {
    if (auto problem = player::play_file_problem(*cmd.play)) return refuse(*problem);
  }
  // The engine's warnings and errors, and what the game and the tests print, unless QUARLO_LOG asks for
  // something else: standard output is the report. A play run has no report; its log is what it shows.
  const char* env = std::getenv("QUARLO_LOG");
  log::set_filter(env && *env ? log::filter_from_env() : log::Filter::parse(cmd.play ? "info" : "warn,script=info"));

  std::optional<fs::path> temporary;
  fs::path save_root;
  if (cmd.save_root) {
    save_root = *cmd.save_root;
    if (auto made = paths::make_folder(save_root); !made)
      return refuse(fmt::format("cannot make the save folder {}: {}", save_root.string(), made.error().message()));
  } else {
    temporary = make_temporary_root();
    if (!temporary) {
      write_out(stderr, "cannot make a temporary save folder\n");
      return 1;
    }
    save_root = *temporary;
  }
  bool passed = false;
  {
    StopWatchdog watchdog(&end_stuck_test_run, nullptr);
    passed = cmd.play ? play(cmd, save_root) : run_tests(cmd, save_root);
  }
  if (temporary) {
    std::error_code ignored;  // a temporary folder left behind is harmless
    fs::remove_all(*temporary, ignored);
  }
  return passed ? 0 : 1;
}

}  // namespace quarlo::test_driver
