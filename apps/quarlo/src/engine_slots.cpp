// engine_slots.cpp: the hand-over to the plugins, through their slots on the calling (main) thread. A
// plugin that is not part of this build yet has no slot to fill; its hand-over is empty until it arrives.
#include "engine_slots.h"

#include <fmt/format.h>

#include "quarlo/assets/game_files.h"
#include "quarlo/net_plugin/launch.h"
#include "quarlo/player/log_file.h"
#include "quarlo/player/play_file.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"

namespace quarlo::player {

// ORDER plugins: one hand-over per plugin of plugin_list.cpp that takes one; the slots themselves are
// listed in quarlo/handover/handover_slots.h.

script::ScriptConfig script_config_for(const Project& project, uint64_t seed, double max_seconds, uint64_t max_frames) {
  script::ScriptConfig config(project.root);
  config.entry = project.entry;
  config.window = project.window;
  config.seed = seed;
  config.max_seconds = max_seconds;
  config.max_frames = max_frames;
  return config;
}

void configure_script(const Project& project, uint64_t seed, double max_seconds, uint64_t max_frames) {
  script::configure(script_config_for(project, seed, max_seconds, max_frames));
}

void keep_hot_reload_off() { script::set_hot_reload_allowed(false); }

std::optional<std::string> play_file_problem(const std::filesystem::path& play) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(play, ec)) return std::nullopt;
  return fmt::format("no play file {}", display_path(play));
}

void hand_play_file(std::optional<std::filesystem::path> play) { script::set_play_file_path(std::move(play)); }

std::optional<std::string> runtime_error_summary() {
  uint64_t errors = script::runtime_errors_reported();
  if (errors == 0) return std::nullopt;
  return fmt::format("the game had {} runtime error{} (the first is above)", errors, errors == 1 ? "" : "s");
}

void hand_game_dir(const DirectoryGameSource& source) { assets::install_game_dir(source.path); }

void hand_packed_game(const ImageGameSource& source) {
  SharedEntries entries = source.image.shared_entries();
  script::install_game_image(entries);
  assets::set_packed_game(source.path, entries);
}

namespace {

netcode::Address to_address(const SocketAddress& a) {
  netcode::Address out;
  out.family = a.v6 ? netcode::Address::Family::V6 : netcode::Address::Family::V4;
  out.ip = a.address;
  out.port = a.port;
  return out;
}

struct ToLaunchRole {
  net_plugin::LaunchRole operator()(const NoRole&) const { return net_plugin::launch_role::None{}; }
  net_plugin::LaunchRole operator()(const HostRole& h) const {
    net_plugin::launch_role::Host out;
    if (h.public_addr) out.public_addr = to_address(*h.public_addr);
    out.max_peers = h.max_peers;
    out.port = h.port;
    if (h.token_key) out.key = netcode::SecretKey(std::span<const uint8_t, 32>(*h.token_key));
    return out;
  }
  net_plugin::LaunchRole operator()(const JoinRole& j) const {
    return net_plugin::launch_role::Join{j.address, j.token.value_or(""), j.room.value_or(""), j.name.value_or("")};
  }
};

}  // namespace

void hand_net_launch(NetLaunch launch) {
  net_plugin::LaunchRequest request;
  request.game = std::move(launch.game_name);
  request.bind = std::move(launch.bind);
  request.role = std::visit(ToLaunchRole{}, launch.role);
  net_plugin::set_launch(std::move(request));
}

}  // namespace quarlo::player
