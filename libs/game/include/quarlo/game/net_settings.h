// net_settings.h: the [net] table of quarlo.toml and its QUARLO_NET_* environment overrides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarlo/core/result.h"

namespace quarlo {

// One field per [net] key. Copy it before applying the overrides so the project keeps the file's values.
struct NetSettings {
  std::uint16_t port = 7777;
  std::string bind = "0.0.0.0";
  bool bind_given = false;              // the file or the environment set bind
  std::string public_addr;
  std::uint32_t max_peers = 8;          // 1..=1024
  std::uint32_t max_rooms = 64;         // 1..=10000
  double room_linger_s = 60;            // seconds, 0..=86400
  double persist_every = 30;            // seconds, 0..=86400
  std::string persist_dir;
  double drain_s = 10;                  // seconds, 0..=3600
  std::optional<std::uint16_t> control_port;
  std::string control_bind = "127.0.0.1";
  // The name of the variable that holds the connect-token key; the key itself is never read here.
  std::string key_env = "QUARLO_NET_TOKEN_KEY";

  // Sets one field from its text; the same rule serves the file and the environment. A refused text
  // leaves the field as it was.
  [[nodiscard]] Result<void> set(std::string_view key, std::string_view text);

  friend bool operator==(const NetSettings&, const NetSettings&) = default;
};

// "QUARLO_NET_" followed by the key in upper case.
std::string net_env_var_name(std::string_view key);

// Applies every set QUARLO_NET_* variable in key order; the first refusal stops the pass (the values
// applied before it stay) with the variable's name in front of the setter's message.
[[nodiscard]] Result<void> apply_net_env_overrides(NetSettings& settings);

}  // namespace quarlo
