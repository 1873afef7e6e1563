// load_watch.h: the player's own plugin, which watches the log for a failed script load, stops the run
// and keeps the error lines that came before the failure.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/log/log.h"

namespace quarlo {
struct PluginApi;
}

namespace quarlo::player {

// What one run's log said about loading the game. Any thread may log; the lock makes each record's
// update whole. The process has one (below); tests make their own.
class LoadWatch {
 public:
  static constexpr size_t max_lines = 20;
  // The script plugin's own record of a failed load; a game's lines carry its file's label instead.
  static constexpr std::string_view failure_line = "[script] load failed; the game stays idle";

  // Sees one error record, whatever the log filter shows: while the game loads, error records of the
  // target "script" before the failure are kept (the first 20), and the plugin's failure line marks
  // the failure. After end_loading nothing changes.
  void watch(log::Level level, std::string_view target, std::string_view message);
  // The game has loaded or failed to: its later errors are a running game's, never a load failure.
  void end_loading();
  // The kept lines when a failure was seen (a copy; nothing is cleared), else none.
  std::optional<std::vector<std::string>> failure() const;

 private:
  mutable std::mutex mu_;
  bool loading_ = true;             // guarded by mu_; until end_loading
  bool failed_ = false;             // guarded by mu_
  std::vector<std::string> lines_;  // guarded by mu_; oldest first
};

// The process's watch, fed by the logger and never reset: a process runs one game host.
void watch_log_record(log::Level level, std::string_view target, std::string_view message);
std::optional<std::vector<std::string>> load_failure();
// Feeds the process's watch every error record of the log, whatever its filter shows.
void watch_loads_in_log();
// After the host run, when the game failed to load: "the game stopped while loading:" and the kept
// lines, one a line (what quarlo-host-run and quarlo-test --play say last).
std::optional<std::string> load_failure_report();

// The "player_watch" descriptor: only an update hook, which asks the host to quit once a load failed.
// Its first update comes after every plugin's load hook, so the game's load is over by then: a watch
// that saw no failure stops watching there.
void player_watch_api(PluginApi& api);

}  // namespace quarlo::player
