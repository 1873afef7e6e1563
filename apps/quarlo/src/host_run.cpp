// host_run.cpp: a game folder through the host, set up as the player sets up its own game (the
// project, the script's configuration and limits, the saves in the game's data folder, no network
// role, no hot reload, the load watch) but logging to standard error only and handing the host the
// caller's arguments as they are.
#include "quarlo/player/host_run.h"

#include <cstdio>

#include <fmt/format.h>

#include "engine_slots.h"
#include "quarlo/game/project.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/host/run_flags.h"
#include "quarlo/log/log.h"
#include "quarlo/paths/confine.h"
#include "quarlo/player/load_watch.h"
#include "quarlo/player/log_file.h"
#include "quarlo/player/player.h"
#include "quarlo/player/plugin_list.h"
#include "quarlo/save/save_store.h"

namespace quarlo::player {

namespace fs = std::filesystem;

namespace {

constexpr const char* target = "player";

void watch_record(const log::Record& r, void*) { watch_log_record(r.level, r.target, r.message); }

int fail(const std::string& message) {
  QLOG(Error, target, "[player] {}", message);
  return 1;
}

}  // namespace

int run_game_folder(const fs::path& game_dir, std::span<const std::string> host_args) {
  log::set_filter(log::filter_from_env());
  log::set_record_hook(&watch_record, nullptr, log::Level::Error);
  std::error_code ec;
  if (!fs::is_directory(game_dir, ec)) return fail(fmt::format("{} is not a game folder", display_path(game_dir)));
  DirectoryGameSource source{fs::absolute(game_dir, ec)};
  Result<Project> project = load_project(GameSource{source});
  if (!project) return fail(project.error());
  if (auto entry = paths::confine(project->root, project->entry); !entry) return fail(entry.error());
  auto launch = net_role_from_args(*project, NetArgs{});
  if (!launch) return fail(launch.error());

  std::string folder = game_folder_name(project->export_settings.name.value_or(project->name));
  fs::path saves = user_data_dir(os_name, folder).value_or(source.path / ".quarlo-data") / "saves";
  save::set_save_root(saves);
  host::RunFlags flags = host::parse_run_flags(host_args);
  QLOG(Info, target, "[player] game {} (host arguments passed through)", describe_game_source(GameSource{source}));
  configure_script(*project, game_seed(), flags.max_seconds, flags.max_frames);
  hand_net_launch(std::move(*launch));
  keep_hot_reload_off();
  hand_game_dir(source);

  AppDesc app = insert_player_watch(player_plugin_list(*project));
  bool ran_well = host::run_main_loop(app, host_args);
  if (auto lines = load_failure()) {
    for (const std::string& line : *lines) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  return ran_well ? 0 : 1;
}

}  // namespace quarlo::player
