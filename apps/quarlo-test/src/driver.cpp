// driver.cpp: one test file, one engine. The file is the script plugin's entry and the plugin runs in
// test mode with the runner handed over through its slot; a small watch plugin after it ends the run
// once the runner is done. The host runs headless on a virtual clock, so every frame has the headless
// dt and the whole run takes no real waiting. Only a test that ran out of time (its engine may be left
// half way through anything) makes the file take a second engine, which starts at the next test. A game
// that hosts binds what [net] bind or QUARLO_NET_BIND say, else only the loopback address.
#include <algorithm>

#include <fmt/format.h>

#include "quarlo/core/plugin.h"
#include "quarlo/core/stop_signals.h"
#include "quarlo/game/project.h"
#include "quarlo/handover/handover_slots.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/host/virtual_clock.h"
#include "quarlo/payloads/app_messages.h"
#include "quarlo/paths/confine.h"
#include "quarlo/player/load_watch.h"
#include "quarlo/player/play_file.h"
#include "quarlo/player/plugin_list.h"
#include "quarlo/player/run_net.h"
#include "quarlo/save/save_store.h"
#include "quarlo/script/config.h"
#include "quarlo/test_driver/test_driver.h"
#include "stuck_report.h"

namespace quarlo::test_driver {
namespace {

namespace fs = std::filesystem;

// The runner of the run in progress on this thread: set by run_test_file around the host run, read by
// the watch plugin's update.
thread_local const script::TestRunner* watched_runner = nullptr;

void test_watch_update(PluginContext& ctx, float) {
  if (watched_runner && watched_runner->done) ctx.bus().publish(kAppQuit, std::span<const uint8_t>{});
}

void test_watch_api(PluginApi& api) {
  api = PluginApi{};
  api.name = "test_watch";
  api.update = &test_watch_update;
  api.update_policy = kUpdatePolicyPerFrame;
  api.tag = 1;
}

// The player's plugins with the watch right after the script plugin, so a done run quits that frame.
AppDesc test_plugin_list(const Project& project) {
  AppDesc app = player::player_plugin_list(project);
  auto script = std::find(app.plugin_names.begin(), app.plugin_names.end(), "script");
  size_t at = script == app.plugin_names.end() ? app.plugin_names.size() : static_cast<size_t>(script - app.plugin_names.begin()) + 1;
  app.plugin_names.insert(app.plugin_names.begin() + static_cast<std::ptrdiff_t>(at), "test_watch");
  app.static_plugins.insert(app.static_plugins.begin() + static_cast<std::ptrdiff_t>(std::min(at, app.static_plugins.size())),
                            &test_watch_api);
  return app;
}

std::shared_ptr<script::TestRunner> failed_start(std::string message) {
  auto runner = std::make_shared<script::TestRunner>();
  runner->done = true;
  runner->start_error = std::move(message);
  return runner;
}

}  // namespace

std::vector<std::string> default_test_files(const fs::path& game_dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(game_dir / "tests", ec)) {
    std::string ext = e.path().extension().string();
    if ((ext == ".tl" || ext == ".lua") && e.is_regular_file(ec)) files.push_back("tests/" + e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

// One engine over the file, its tests from `first` on.
std::shared_ptr<script::TestRunner> run_engine(const Project& project, const player::NetLaunch& launch,
                                               const std::string& file, uint64_t seed, const fs::path& save_root,
                                               double time_limit, uint64_t first,
                                               const std::vector<script::TestResult>& earlier) {
  player::hand_net_launch(launch);
  script::ScriptConfig config(project.root);
  config.entry = file;
  config.window = project.window;
  config.seed = seed;
  script::configure(config);
  script::set_hot_reload_allowed(false);
  assets::install_game_dir(project.root);
  save::set_save_root(save_root);
  auto runner = std::make_shared<script::TestRunner>();
  runner->seed = seed;
  runner->save_root = save_root;
  runner->time_limit = time_limit;
  runner->started = first;
  runner->on_progress = [&earlier](const script::TestRunner& r) { note_progress(earlier, r); };
  script::install_test_runner(runner);

  player::PlayerConfig headless;
  headless.headless = true;
  headless.mute = true;
  std::vector<std::string> args = player::host_arguments(headless, project.window);
  host::VirtualClock clock;
  host::HostEnv env;
  env.clock = &clock;
  // Each host frame runs one test frame of 1/60 s; the plugins (the network's simulated links above all)
  // see the same time pass, so latencies and rates mean the same to the games under test.
  env.headless_frame_sleep = 1.0 / 60.0;
  watched_runner = runner.get();
  bool ran = host::run_main_loop(test_plugin_list(project), args, env);
  watched_runner = nullptr;
  runner->on_progress = nullptr;  // it holds `earlier`, which the caller may change
  (void)script::take_test_runner();  // an engine that never initialised the plugin leaves it in the slot
  if (!ran && !runner->start_error && runner->results.empty()) runner->start_error = "the engine could not start";
  return runner;
}

}  // namespace

std::string game_relative_name(const fs::path& root, const std::string& file) {
  fs::path named(file);
  if (!named.is_absolute()) return file;
  std::error_code ec;
  fs::path canonical_root = fs::weakly_canonical(root, ec);
  if (ec) return file;
  fs::path canonical_file = fs::weakly_canonical(named, ec);
  if (ec || !paths::is_inside(canonical_root, canonical_file)) return file;
  return canonical_file.lexically_relative(canonical_root).generic_string();
}

std::shared_ptr<script::TestRunner> run_test_file(const fs::path& game_dir, const std::string& file, uint64_t seed,
                                                  const fs::path& save_root, double time_limit) {
  auto project = load_project(DirectoryGameSource{game_dir});
  if (!project) return failed_start(project.error());
  std::string entry = game_relative_name(project->root, file);
  auto inside = paths::confine(project->root, entry);
  if (!inside) return failed_start(inside.error());
  auto launch = player::test_run_launch(*project);
  if (!launch) return failed_start(launch.error());
  note_file_started(file, time_limit);
  auto all = run_engine(*project, *launch, entry, seed, save_root, time_limit, 0, {});
  while (all->fresh_engine && stop_signal_received() == StopCause::None) {
    auto next = run_engine(*project, *launch, entry, seed, save_root, time_limit, all->started, all->results);
    all->results.insert(all->results.end(), next->results.begin(), next->results.end());
    all->started = next->started;
    all->current = std::move(next->current);
    all->start_error = std::move(next->start_error);
    all->fresh_engine = next->fresh_engine;
  }
  return all;
}

bool run_play_file(const fs::path& game_dir, const fs::path& play, std::optional<uint64_t> max_frames, uint64_t seed,
                   const fs::path& save_root, std::string& failure) {
  auto project = load_project(DirectoryGameSource{game_dir});
  if (!project) {
    failure = project.error();
    return false;
  }
  auto launch = player::test_run_launch(*project);
  if (!launch) {
    failure = launch.error();
    return false;
  }
  player::hand_net_launch(std::move(*launch));
  script::ScriptConfig config(project->root);
  config.entry = project->entry;
  config.window = project->window;
  config.seed = seed;
  config.max_frames = max_frames.value_or(0);
  script::configure(config);
  script::set_hot_reload_allowed(false);
  player::hand_play_file(play);
  assets::install_game_dir(project->root);
  save::set_save_root(save_root);

  player::PlayerConfig headless;
  headless.headless = true;
  headless.mute = true;
  headless.max_frames = max_frames;
  host::VirtualClock clock;
  host::HostEnv env;
  env.clock = &clock;
  env.headless_frame_sleep = 1.0 / 60.0;
  env.fixed_frame_dt = host::kPlayFrameDt;  // the frames quarlo-host-run -play steps too
  // The player's load watch: a game that does not load ends the run at once and fails it.
  player::watch_loads_in_log();
  AppDesc app = player::insert_player_watch(player::player_plugin_list(*project));
  bool ran = host::run_main_loop(app, player::host_arguments(headless, project->window), env);
  player::hand_play_file(std::nullopt);
  if (std::optional<std::string> report = player::load_failure_report()) {
    failure = *report;
    return false;
  }
  if (!ran) {
    failure = "the engine could not start";
    return false;
  }
  if (std::optional<std::string> errors = player::runtime_error_summary()) {
    failure = *errors;
    return false;
  }
  return true;
}

std::string result_line(const script::TestResult& r) {
  return r.outcome ? fmt::format("FAIL {}: {}", r.name, *r.outcome) : fmt::format("ok {}", r.name);
}

std::vector<std::string> report_lines(const std::string& file, const script::TestRunner& runner) {
  std::vector<std::string> lines;
  for (const script::TestResult& r : runner.results) lines.push_back(result_line(r));
  if (runner.current) lines.push_back(fmt::format("FAIL {}: the run ended before the test did", runner.current->name));
  if (runner.start_error) lines.push_back(fmt::format("FAIL {}: {}", file, *runner.start_error));
  return lines;
}

bool all_passed(const script::TestRunner& runner) {
  return !runner.start_error && !runner.current &&
         std::none_of(runner.results.begin(), runner.results.end(),
                      [](const script::TestResult& r) { return r.outcome.has_value(); });
}

std::optional<std::string> game_folder_problem(const fs::path& game_dir) {
  std::error_code ec;
  if (!fs::is_directory(game_dir, ec)) return fmt::format("no game folder {}", game_dir.string());
  if (!fs::is_regular_file(game_dir / "quarlo.toml", ec))
    return fmt::format("{} is not a game folder: it has no quarlo.toml", game_dir.string());
  return std::nullopt;
}

}  // namespace quarlo::test_driver
