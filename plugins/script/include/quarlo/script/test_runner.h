// test_runner.h: the test run's record, handed to the script plugin before the host starts (test mode)
// and read by the test driver after the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarlo::script {

// The frames a test asked for with quarlo.test.step, run one per host frame.
struct PendingStep {
  int game_ref = 0;     // registry reference of the game table the test yielded
  uint32_t frames = 0;  // frames still to run
};

// The running test.
struct CurrentTest {
  std::string name;
  int coroutine = 0;                               // registry reference of its thread
  uint32_t line = 0;                               // the registered line
  std::chrono::steady_clock::time_point started_at;
  std::optional<PendingStep> pending;
};

// One finished test.
struct TestResult {
  std::string name;
  std::optional<std::string> outcome;  // none: passed; else the failure message
  std::chrono::nanoseconds elapsed{0};  // real time from its start to its end
  uint32_t line = 0;                   // the registered line
};

// Present in the script plugin means test mode. Main thread only; the plugin and the driver share it.
struct TestRunner {
  std::vector<TestResult> results;                // in the order the tests ended
  bool done = false;                              // no test left, or the run could not start
  std::optional<std::filesystem::path> save_root; // each test's saves go to a fresh "test_{N}" beneath it
  std::optional<CurrentTest> current;
  uint64_t seed = 1;                              // quarlo.test.seed()
  uint64_t started = 0;                           // tests started so far; the index of the next one
  std::optional<std::string> start_error;         // why the run could not start, when it could not
  double time_limit = 0;                          // seconds of real time a test (and the file's top level)
                                                  // may run before it fails; 0: none
  bool fresh_engine = false;                      // a test ran out of time: done, and the tests after it
                                                  // run in a new engine, from `started` on
  bool closing = false;                           // the engine is closing: no test runs, the Lua state's
                                                  // finalizers may
  // Called after a test starts and after it ends, and as the engine closes (main thread), for a driver
  // that must know what is running while the main thread is busy; may be empty.
  std::function<void(const TestRunner&)> on_progress;
};

// The slot (listed in quarlo/handover/handover_slots.h): installed by a test driver before the host
// runs; taken by the script plugin's init. Taking empties it.
void install_test_runner(std::shared_ptr<TestRunner> runner);
std::shared_ptr<TestRunner> take_test_runner();

}  // namespace quarlo::script
