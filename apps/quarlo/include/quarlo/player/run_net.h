// run_net.h: the run's network role (alone, hosting or joining), decided once before the host starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quarlo/core/result.h"
#include "quarlo/game/project.h"
#include "quarlo/player/cli_net.h"
#include "quarlo/player/token_key.h"

namespace quarlo::player {

// An IPv4 or IPv6 address with a port, as "1.2.3.4:7777" or "[::1]:7777" write it.
struct SocketAddress {
  bool v6 = false;
  std::array<uint8_t, 16> address{};  // network order; IPv4 in the first 4 bytes
  uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};
std::optional<SocketAddress> parse_socket_address(std::string_view text);

struct NoRole {
  bool operator==(const NoRole&) const = default;
};
struct HostRole {
  std::optional<SocketAddress> public_addr;  // [net] public_addr when it reads as an address
  uint32_t max_peers = 0;                    // [net] max_peers
  uint16_t port = 0;                         // --port, else [net] port
  std::optional<TokenKey> token_key;         // from the variable [net] key_env names; never logged
  bool operator==(const HostRole&) const = default;
};
struct JoinRole {
  std::string address;  // --join
  std::optional<std::string> token, room, name;
  bool operator==(const JoinRole&) const = default;
};

// The launch request for the network plugin.
struct NetLaunch {
  std::variant<NoRole, HostRole, JoinRole> role;
  std::string game_name;  // the project's name
  std::string bind = "0.0.0.0";  // [net] bind: the address hosted servers bind
};

// The role from the flags and the project's [net] settings with their QUARLO_NET_* overrides, which are
// applied (and must read) on every run, with or without network flags.
[[nodiscard]] Result<NetLaunch> net_role_from_args(const Project& project, const NetArgs& flags);

// A quarlo-test run's request (its tests and --play): no role, and the servers its games host bind
// what [net] bind or QUARLO_NET_BIND say, as the player's do; with neither, the loopback address, since
// a test never serves other machines.
inline constexpr std::string_view kTestRunBind = "127.0.0.1";
[[nodiscard]] Result<NetLaunch> test_run_launch(const Project& project);

// Stores the request in the network plugin's launch slot on this thread, for the next host run.
void hand_net_launch(NetLaunch launch);

}  // namespace quarlo::player
