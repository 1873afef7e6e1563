// engine_slots.cpp: the hand-over to the plugins, through their slots on the calling (main) thread. A
// plugin that is not part of this build yet has no slot to fill; its hand-over is empty until it arrives.
#include "engine_slots.h"

#include "quarlo/assets/game_files.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::player {

script::ScriptConfig script_config_for(const Project& project, uint64_t seed, double max_seconds, uint64_t max_frames) {
  script::ScriptConfig config(project.root);
  const WindowSettings& w = project.window;
  config.entry = project.entry;
  config.width = w.width;
  config.height = w.height;
  config.max_fps = w.max_fps;
  config.ui_user_scale = w.ui_user_scale;
  config.pause_when_unfocused = w.pause_when_unfocused;
  config.fullscreen = w.fullscreen;
  config.vsync = w.vsync;
  config.ui_scale = w.ui_scale;
  config.world_scale = w.world_scale;
  config.seed = seed;
  config.max_seconds = max_seconds;
  config.max_frames = max_frames;
  return config;
}

void configure_script(const Project& project, uint64_t seed, double max_seconds, uint64_t max_frames) {
  script::configure(script_config_for(project, seed, max_seconds, max_frames));
}

void keep_hot_reload_off() { script::set_hot_reload_allowed(false); }

void hand_game_dir(const DirectoryGameSource& source) { assets::install_game_dir(source.path); }

void hand_packed_game(const ImageGameSource& source) {
  SharedEntries entries = source.image.shared_entries();
  script::install_game_image(entries);
  assets::set_packed_game(source.path, entries);
}

// The network plugin is not part of this build yet: the request has no slot to go to.
void hand_net_launch(NetLaunch) {}

}  // namespace quarlo::player
