// plugin_list.cpp: the player's plugin table, the host run arguments and the window settings they give.
#include "quarlo/player/plugin_list.h"

#include <fmt/format.h>

#include "quarlo/assets/assets_plugin.h"
#include "quarlo/audio/audio_plugin.h"
#include "quarlo/core/number_text.h"
#include "quarlo/core/plugin.h"
#include "quarlo/net_plugin/net_plugin.h"
#include "quarlo/player/load_watch.h"
#include "quarlo/renderer/renderer_plugin.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::player {
namespace {

// ORDER plugins: a plugin appears here, in its hand-over in engine_slots.cpp when the player gives it
// anything, and in quarlo/handover/handover_slots.h when that goes through a slot.
// Update order: assets answer loads before audio and the renderer need them, the network moves its
// traffic before the script reads it, and the renderer draws last what the script recorded.
struct TableEntry {
  const char* name;
  PluginEntryFn entry;
};
constexpr TableEntry plugin_table[] = {
    {"assets", &assets::assets_plugin_api},
    {"audio", &audio::audio_plugin_api},
    {"net", &net_plugin::net_plugin_api},
    {"script", &script::script_plugin_desc},
    {"renderer", &renderer::renderer_plugin_api},
};

}  // namespace

AppDesc player_plugin_list(const Project& project) {
  AppDesc app;
  app.title = project.name;
  for (const TableEntry& e : plugin_table) {
    app.plugin_names.emplace_back(e.name);
    app.static_plugins.push_back(e.entry);
  }
  app.window = WindowDesc{project.window.width, project.window.height, project.window.resizable};
  app.kind = AppKind::Game;
  app.loop_mode = LoopMode::Unset;
  return app;
}

AppDesc insert_player_watch(AppDesc app) {
  size_t at = app.plugin_names.empty() ? 0 : app.plugin_names.size() - 1;
  app.plugin_names.insert(app.plugin_names.begin() + static_cast<std::ptrdiff_t>(at), "player_watch");
  size_t entry_at = std::min(at, app.static_plugins.size());
  app.static_plugins.insert(app.static_plugins.begin() + static_cast<std::ptrdiff_t>(entry_at), &player_watch_api);
  return app;
}

std::vector<std::string> host_arguments(const PlayerConfig& config, const WindowSettings& window) {
  std::vector<std::string> args;
  if (config.headless) args.emplace_back("-headless");
  if (config.max_frames) args.push_back(fmt::format("-max-frames={}", *config.max_frames));
  if (config.max_seconds) args.push_back(fmt::format("-max-seconds={}", number_text(*config.max_seconds)));
  if (config.mute) args.emplace_back("-mute");
  if (window.max_fps != 0) args.push_back(fmt::format("-max-fps={}", window.max_fps));
  if (!window.pause_when_unfocused) args.emplace_back("-no-pause-unfocused");
  if (window.fullscreen) args.emplace_back("-fullscreen");
  if (!window.vsync) args.emplace_back("-no-vsync");
  return args;
}

WindowSettings window_in_force(const WindowSettings& window, const host::RunFlags& flags) {
  WindowSettings w = window;
  w.max_fps = flags.max_fps;
  w.pause_when_unfocused = !flags.no_pause_unfocused;
  w.fullscreen = flags.fullscreen;
  w.vsync = !flags.no_vsync;
  return w;
}

}  // namespace quarlo::player
