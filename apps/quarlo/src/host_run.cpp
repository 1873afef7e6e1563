// host_run.cpp: a game folder through the host, set up as the player sets up its own game (the
// project, its [window] settings as host arguments, the script's configuration and limits, the game's
// data folder made and its saves in it, no network role, the load watch) but logging to standard error
// only and handing the host the caller's arguments after the project's, refusing any the host does not
// take. It is the author's runner for a folder under development, so hot reload is on
// (-no-reload keeps it off), the first runtime error is drawn over the game and any runtime error
// makes the run fail; -play=FILE drives the input with a play file, with quarlo-test's seed.
#include "quarlo/player/host_run.h"

#include <cstdio>

#include <fmt/format.h>

#include "engine_slots.h"
#include "quarlo/game/project.h"
#include "quarlo/handover/handover_slots.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/host/record.h"
#include "quarlo/host/run_flags.h"
#include "quarlo/host/screenshot.h"
#include "quarlo/log/log.h"
#include "quarlo/paths/confine.h"
#include "quarlo/player/args.h"
#include "quarlo/player/load_watch.h"
#include "quarlo/player/log_file.h"
#include "quarlo/player/play_file.h"
#include "quarlo/player/player.h"
#include "quarlo/player/plugin_list.h"
#include "quarlo/player/stuck_stop.h"
#include "quarlo/save/save_store.h"

namespace quarlo::player {

namespace fs = std::filesystem;

namespace {

constexpr const char* target = "player";

int fail(const std::string& message) {
  QLOG(Error, target, "[player] {}", message);
  return 1;
}

}  // namespace

Result<FolderRunArgs> split_folder_run_args(std::span<const std::string> args) {
  FolderRunArgs out;
  for (const std::string& a : args) {
    std::string_view arg = a;
    if (arg.starts_with("-play=")) out.play = fs::path(arg.substr(6));
    else if (arg == "-no-reload") out.reload = false;
    else if (host::is_host_run_argument(arg)) out.host_args.push_back(a);
    else return err(unknown_argument_message(arg));
  }
  return out;
}

int run_game_folder(const fs::path& game_dir, const FolderRunArgs& run) {
  log::set_filter(log::filter_from_env());
  keep_brief_stderr();
  watch_loads_in_log();
  std::error_code ec;
  if (!fs::is_directory(game_dir, ec)) return fail(fmt::format("{} is not a game folder", display_path(game_dir)));
  DirectoryGameSource source{fs::absolute(game_dir, ec)};
  Result<Project> project = load_project(GameSource{source});
  if (!project) return fail(project.error());
  if (auto entry = paths::confine(project->root, project->entry); !entry) return fail(entry.error());
  auto launch = net_role_from_args(*project, NetArgs{});
  if (!launch) return fail(launch.error());

  // The folder's [window] settings as the player hands them to the host, the runner's arguments after
  // them so that theirs win. A play file's frames are the same in every run: each steps 1/60 s (below)
  // and none pauses.
  std::vector<std::string> host_args = host_arguments(PlayerConfig{}, project->window);
  host_args.insert(host_args.end(), run.host_args.begin(), run.host_args.end());
  if (run.play) host_args.emplace_back("-no-pause-unfocused");

  if (run.play) {
    if (auto problem = play_file_problem(*run.play)) {
      QLOG(Error, target, "[player] {}", *problem);
      return 2;
    }
  }

  std::string folder = game_folder_name(project->export_settings.name.value_or(project->name));
  fs::path data = user_data_dir(os_name, folder).value_or(source.path / ".quarlo-data");
  if (auto made = make_data_folder(data); !made) return fail(fmt::format("cannot make the data folder {}", made.error()));
  save::set_save_root(data / "saves");
  host::RunFlags flags = host::parse_run_flags(host_args);
  // Game code is stopped past the limits the host keeps: a recording's are in recorded frames.
  if (auto record = host::parse_record_args(host_args))
    flags = host::recorded_run_flags(*record, flags, host::parse_screenshot_args(host_args).has_value());
  QLOG(Info, target, "[player] game {} (host arguments passed through)", describe_game_source(GameSource{source}));
  // A play file's run takes the seed quarlo-test --play takes, so its frames are the same in both.
  uint64_t seed = run.play ? kPlaySeed : game_seed();
  QLOG(Info, target, "[player] seed {}", seed);
  // quarlo.window reports what the host runs with.
  Project shown = *project;
  shown.window = window_in_force(project->window, flags);
  configure_script(shown, seed, flags.max_seconds, flags.max_frames);
  hand_net_launch(std::move(*launch));
  script::set_hot_reload_allowed(run.reload);
  script::set_error_overlay(true);
  hand_play_file(run.play);
  hand_game_dir(source);

  AppDesc app = insert_player_watch(player_plugin_list(*project));
  host::HostEnv env;
  if (run.play) env.fixed_frame_dt = host::kPlayFrameDt;  // frame N is quarlo-test --play's frame N
  bool ran_well = false;
  {
    StopWatchdog watchdog(&end_stuck_host_run, nullptr);
    ran_well = host::run_main_loop(app, host_args, env);
  }
  script::set_error_overlay(false);
  hand_play_file(std::nullopt);
  if (std::optional<std::string> report = load_failure_report()) {
    std::fprintf(stderr, "%s\n", report->c_str());  // said last, after whatever the host said about the run's end
    return 1;
  }
  if (std::optional<std::string> errors = runtime_error_summary()) {
    std::fprintf(stderr, "%s\n", errors->c_str());
    return 1;
  }
  return ran_well ? 0 : 1;
}

}  // namespace quarlo::player
