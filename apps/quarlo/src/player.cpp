// player.cpp: the run sequence. It is linear: the command line, the game, the data folder and log, the
// engine's slots, the host, and the one question after it (did the game fail to load?). Its only
// branches are the early answers, the error-scene run, the two failures before the host starts and the
// three endings after it. Everything set here stays for the rest of the process.
#include "quarlo/player/player.h"

#include <cstdio>

#include <fmt/format.h>

#include "engine_slots.h"
#include "quarlo/core/file_size_signal.h"
#include "quarlo/core/stop_signals.h"
#include "quarlo/game/project.h"
#include "quarlo/host/main_loop.h"
#include "quarlo/log/log.h"
#include "quarlo/paths/confine.h"
#include "quarlo/player/args.h"
#include "quarlo/player/error_scene.h"
#include "quarlo/player/load_watch.h"
#include "quarlo/player/log_file.h"
#include "quarlo/player/plugin_list.h"
#include "quarlo/player/run_context.h"
#include "quarlo/player/run_net.h"
#include "quarlo/player/stuck_stop.h"
#include "quarlo/save/save_store.h"

namespace quarlo::player {

namespace fs = std::filesystem;

namespace {

constexpr const char* target = "player";

void write_out(std::FILE* stream, std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stream); }

// The located game's project; a game directory's entry must also stay inside the directory.
Result<Project> load_game(const Result<GameSource>& located) {
  if (!located) return err(located.error());
  auto project = load_project(*located);
  if (!project || !std::holds_alternative<DirectoryGameSource>(*located)) return project;
  auto entry = paths::confine(project->root, project->entry);
  if (!entry) return err(std::move(entry.error()));
  return project;
}

std::string data_folder_title(const Result<Project>& project, const std::optional<fs::path>& program) {
  if (project) return project->export_settings.name.value_or(project->name);
  if (!program || !program->has_stem()) return "";
  return display_path(program->stem());
}

}  // namespace

void print_log_location(const std::optional<fs::path>& log_file) {
  if (log_file) write_out(stderr, fmt::format("the log is {}\n", display_path(*log_file)));
}

uint64_t game_seed_at(std::chrono::system_clock::time_point now) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (ns < 0) return 1;
  return static_cast<uint64_t>(ns) & ((uint64_t{1} << 62) - 1);
}

uint64_t game_seed() { return game_seed_at(std::chrono::system_clock::now()); }

int run_player(std::span<const std::string> args, const std::optional<fs::path>& program,
               const Result<GameSource>& located) {
  PlayerCommand cmd = parse_player_args(args);
  switch (cmd.kind) {
    case PlayerCommand::Kind::Help:
      write_out(stdout, usage_text);
      return 0;
    case PlayerCommand::Kind::Version:
      write_out(stdout, version_text() + "\n");
      return 0;
    case PlayerCommand::Kind::Rejected: return refuse_command_line(cmd.message, usage_text);
    case PlayerCommand::Kind::Run:
    case PlayerCommand::Kind::ErrorSceneRun: break;
  }
  const PlayerConfig& config = cmd.config;
  bool error_scene_run = cmd.kind == PlayerCommand::Kind::ErrorSceneRun;

  fs::path program_dir = program && program->has_parent_path() ? program->parent_path() : fs::path(".");
  Result<Project> project = load_game(located);

  RunContext ctx;
  ctx.program_path = program;
  ctx.game_folder_name = game_folder_name(data_folder_title(project, program));
  ctx.data_folder = user_data_dir(os_name, ctx.game_folder_name).value_or(program_dir);
  fs::path log_path = ctx.data_folder / "player.log";
  auto logger = start_logger(log_path, error_scene_run);
  if (logger) ctx.log_file = log_path;

  if (error_scene_run) return run_error_scene_in_process(ctx, config);

  QLOG(Info, target, "[player] {}", version_text());
  if (!logger) QLOG(Warn, target, "[player] no log file ({}); logging to stderr only", logger.error());
  fs::path saves = ctx.data_folder / "saves";
  if (located) QLOG(Info, target, "[player] game {}", describe_game_source(*located));
  QLOG(Info, target, "[player] saves {}", display_path(saves));
  if (!project) return show_error_scene(project.error(), ctx, config, false);

  save::set_save_root(saves);
  uint64_t seed = game_seed();
  QLOG(Info, target, "[player] seed {}", seed);
  configure_script(*project, seed, config.max_seconds.value_or(0), config.max_frames.value_or(0));
  auto launch = net_role_from_args(*project, config.net);
  if (!launch) return show_error_scene(launch.error(), ctx, config, false);
  hand_net_launch(std::move(*launch));
  keep_hot_reload_off();
  if (const auto* image = std::get_if<ImageGameSource>(&*located)) hand_packed_game(*image);
  else hand_game_dir(std::get<DirectoryGameSource>(*located));

  AppDesc app = insert_player_watch(player_plugin_list(*project));
  std::vector<std::string> host_args = host_arguments(config, project->window);
  bool ran_well = false;
  {
    StopWatchdog watchdog(&end_stuck_host_run, &ctx.log_file);
    ran_well = host::run_main_loop(app, host_args);
  }

  if (auto lines = load_failure()) {
    std::string joined;
    for (const std::string& line : *lines) joined += (joined.empty() ? "" : "\n") + line;
    return show_error_scene(fmt::format("The game stopped while loading:\n{}", joined), ctx, config, true);
  }
  print_log_location(ctx.log_file);
  return ran_well ? 0 : 1;
}

int run_player_program(std::span<const std::string> args) {
  std::optional<fs::path> program = running_program_path();
  return run_player(args, program, locate_game(program));
}

int player_main(int argc, char** argv) {
  install_stop_signals();
  ignore_file_size_signal();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return run_player_program(args);
}

}  // namespace quarlo::player
