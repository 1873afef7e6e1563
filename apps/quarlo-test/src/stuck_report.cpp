// stuck_report.cpp: the noted progress, one record behind a lock: the main thread writes it as tests
// start and end, the watchdog's thread reads it once, while the main thread is stuck elsewhere.
#include "stuck_report.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "quarlo/core/number_text.h"
#include "quarlo/script/script_plugin.h"
#include "quarlo/test_driver/test_driver.h"

namespace quarlo::test_driver {
namespace {

struct Progress {
  std::mutex mu;
  std::optional<std::string> file;     // the test file under way; none before the first (a play run)
  double time_limit = 0;               // its tests' limit, seconds
  std::vector<std::string> lines;      // its report lines so far
  std::optional<std::string> running;  // the test under way; none: the file's top level
  bool closing = false;                // the file's engine is closing (its finalizers run)
};

Progress& progress() {
  static Progress* p = new Progress;  // never destroyed: the watchdog may read it while the process ends
  return *p;
}

}  // namespace

void note_file_started(const std::string& file, double time_limit) {
  Progress& p = progress();
  std::lock_guard lock(p.mu);
  p.file = file;
  p.time_limit = time_limit;
  p.lines.clear();
  p.running.reset();
  p.closing = false;
}

void note_progress(const std::vector<script::TestResult>& earlier, const script::TestRunner& runner) {
  std::vector<std::string> lines;
  for (const script::TestResult& r : earlier) lines.push_back(result_line(r));
  for (const script::TestResult& r : runner.results) lines.push_back(result_line(r));
  Progress& p = progress();
  std::lock_guard lock(p.mu);
  p.lines = std::move(lines);
  if (runner.current) p.running = runner.current->name;
  else p.running.reset();
  p.closing = runner.closing;
}

int end_stuck_test_run(StopCause cause, void*) {
  Progress& p = progress();
  std::lock_guard lock(p.mu);
  std::string_view signal = stop_signal_name(cause);
  if (!p.file) {  // a play run
    std::string why = !signal.empty()                          ? fmt::format("{} ended the run", signal)
                      : cause == StopCause::FrameTimeLimit ? fmt::format("one frame's game code ran for {} s",
                                                                         number_text(kFrameBudget))
                                                           : std::string("a time limit ended the run");
    fmt::print(stderr, "{}; the game was stuck in a call that cannot be stopped, so the process ends here, {}\n", why,
               script::game_end_words());
    return 1;
  }
  for (const std::string& line : p.lines) fmt::print(stdout, "{}\n", line);
  std::string stuck = "stuck in a call that cannot be stopped, so the run ends here";
  std::string what = p.closing && !p.running ? "the engine's close (its finalizers) ran" : "ran";
  std::string why = cause == StopCause::TestTimeLimit
                        ? fmt::format("{} longer than {} s; {}", what, number_text(p.time_limit), stuck)
                        : fmt::format("{} ended the run; {}", signal.empty() ? std::string_view("a stop") : signal, stuck);
  fmt::print(stdout, "FAIL {}: {}\n", p.running.value_or(*p.file), why);
  fmt::print(stderr, "no later test runs: the process ends here, without unloading the game\n");
  return 1;
}

}  // namespace quarlo::test_driver
