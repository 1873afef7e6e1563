// load_watch.cpp: the load watch and the player_watch plugin. The failure line itself is not kept; the
// lines before it carry the actual errors the error scene shows.
#include "quarlo/player/load_watch.h"

#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/payloads/app_messages.h"

namespace quarlo::player {
namespace {

LoadWatch& process_watch() {
  static LoadWatch* watch = new LoadWatch;  // never destroyed: threads may log during process exit
  return *watch;
}

void player_watch_update(PluginContext& ctx, float) {
  if (load_failure()) ctx.bus().publish(kAppQuit, std::span<const uint8_t>{});
  else process_watch().end_loading();
}

}  // namespace

void LoadWatch::watch(log::Level level, std::string_view target, std::string_view message) {
  if (level != log::Level::Error || target != "script") return;
  std::lock_guard lock(mu_);
  if (failed_ || !loading_) return;
  if (message == failure_line) {
    failed_ = true;
  } else if (lines_.size() < max_lines) {
    lines_.emplace_back(message);
  }
}

void LoadWatch::end_loading() {
  std::lock_guard lock(mu_);
  loading_ = false;
}

std::optional<std::vector<std::string>> LoadWatch::failure() const {
  std::lock_guard lock(mu_);
  if (!failed_) return std::nullopt;
  return lines_;
}

void watch_log_record(log::Level level, std::string_view target, std::string_view message) {
  process_watch().watch(level, target, message);
}

std::optional<std::vector<std::string>> load_failure() { return process_watch().failure(); }

void watch_loads_in_log() {
  log::set_record_hook(
      [](const log::Record& r, void*) { watch_log_record(r.level, r.target, r.message); }, nullptr, log::Level::Error);
}

std::optional<std::string> load_failure_report() {
  std::optional<std::vector<std::string>> lines = load_failure();
  if (!lines) return std::nullopt;
  std::string report = "the game stopped while loading:";
  for (const std::string& line : *lines) report += "\n" + line;
  return report;
}

void player_watch_api(PluginApi& api) {
  api = PluginApi{};
  api.name = "player_watch";
  api.state_size = 0;
  api.update = &player_watch_update;
  api.flags = 0;
  api.update_policy = kUpdatePolicyPerFrame;
  api.tag = 1;
}

}  // namespace quarlo::player
