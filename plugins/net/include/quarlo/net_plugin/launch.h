// launch.h: the network request the player hands the plugin before the host loop starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quarlo/netcode/address.h"
#include "quarlo/netcode/secret_key.h"

namespace quarlo::net_plugin {

struct Port;

namespace launch_role {
struct None {};
struct Host {
  std::optional<netcode::Address> public_addr;  // handed to the server session as its only address
  uint32_t max_peers = 0;
  uint16_t port = 0;                      // 0 lets the system choose
  std::optional<netcode::SecretKey> key;  // secure hosting (connect tokens) when present; never logged
};
struct Join {
  std::string addr;   // "host:port"
  std::string token;  // base64 connect token; empty for none; never logged
  std::string room, name;
};
// A program that serves rooms in-process feeds the port; the player never makes one.
struct Room {
  std::string room;
  std::shared_ptr<Port> port;
  uint32_t max_peers = 0;
};
}  // namespace launch_role
using LaunchRole = std::variant<launch_role::None, launch_role::Host, launch_role::Join, launch_role::Room>;

struct LaunchRequest {
  std::string game;             // the project's name
  std::string bind = "0.0.0.0";  // the IPv4 address every hosted server binds ([net] bind)
  LaunchRole role;
};

// The launch slot belongs to the calling thread: the player sets it on the thread that then runs the
// host loop, and the plugin's init hook takes it there. An empty slot reads as the default request.
void set_launch(LaunchRequest request);
LaunchRequest take_launch();

}  // namespace quarlo::net_plugin
