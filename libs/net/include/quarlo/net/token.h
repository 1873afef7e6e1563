// token.h: the text forms of connect tokens and server keys, the 256-byte user data and the name rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/netcode/connect_token.h"

namespace quarlo::net {

using TokenKey = std::array<uint8_t, 32>;
using UserData = netcode::UserData;

inline constexpr size_t kUserNameBytes = 48;
inline constexpr size_t kRoomNameBytes = 64;
inline constexpr size_t kRoomOffset = 48;

// Base64 in the standard or the URL-safe alphabet (mixed too), trailing '=' optional; none on any
// other character or a length that leaves a single character over.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text);

// A connect token from its base64 text, white space at both ends ignored. No message repeats the text.
[[nodiscard]] Result<netcode::ConnectToken> parse_connect_token(std::string_view text);

// The server key from 64 hex digits or base64 of 32 bytes, white space at both ends ignored; the
// message never shows the text.
[[nodiscard]] Result<TokenKey> parse_token_key(std::string_view text);

struct NetNames {
  std::string user;
  std::string room;  // may be empty
};

// The user at offset 0, the room at offset 48, zeros after. The names are ones check_net_names accepted.
UserData encode_user_data(std::string_view user, std::string_view room);
[[nodiscard]] Result<NetNames> decode_user_data(std::span<const uint8_t, 256> bytes);

// Both names checked: a user of 1..48 and a room of 0..64 letters, digits, '_' or '-'.
[[nodiscard]] Result<NetNames> check_net_names(std::string_view user, std::string_view room);
bool is_valid_net_name(std::string_view name, size_t max_bytes);

}  // namespace quarlo::net
