#include "quarlo/net/token.h"

#include <algorithm>

#include <fmt/format.h>

#include "quarlo/core/quoted_name.h"
#include "quarlo/core/utf8.h"

namespace quarlo::net {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A name field: its bytes up to the first zero or the end of the field.
std::string_view field(std::span<const uint8_t> bytes) {
  auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(end - bytes.begin())};
}

}  // namespace

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  for (size_t at = 0; at < text.size(); at += 4) {
    size_t n = std::min<size_t>(4, text.size() - at);
    uint32_t acc = 0;
    for (size_t i = 0; i < n; ++i) {
      int v = base64_value(text[at + i]);
      if (v < 0) return std::nullopt;
      acc |= static_cast<uint32_t>(v) << (18 - 6 * i);
    }
    for (size_t b = 0; b + 1 < n; ++b) out.push_back(static_cast<uint8_t>(acc >> (16 - 8 * b)));
  }
  return out;
}

Result<netcode::ConnectToken> parse_connect_token(std::string_view text) {
  auto bytes = base64_decode(trimmed(text));
  if (!bytes) return err("the token is not base64");
  auto token = netcode::read_connect_token(*bytes);
  if (!token) return err(fmt::format("not a connect token: {}", token.error()));
  return std::move(*token);
}

Result<TokenKey> parse_token_key(std::string_view text) {
  text = trimmed(text);
  std::optional<std::vector<uint8_t>> bytes;
  bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return hex_value(c) >= 0; });
  if (hex) {
    bytes.emplace();
    for (size_t i = 0; i < 32; ++i) bytes->push_back(static_cast<uint8_t>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1])));
  } else {
    bytes = base64_decode(text);
  }
  if (!bytes || bytes->size() != 32) return err(fmt::format("a key is {} bytes as 64 hex digits or base64", 32));
  TokenKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

UserData encode_user_data(std::string_view user, std::string_view room) {
  UserData data{};
  std::copy_n(user.begin(), std::min(user.size(), kUserNameBytes), data.begin());
  std::copy_n(room.begin(), std::min(room.size(), kRoomNameBytes), data.begin() + kRoomOffset);
  return data;
}

Result<NetNames> decode_user_data(std::span<const uint8_t, 256> bytes) {
  std::string_view user = field(bytes.subspan(0, kUserNameBytes));
  std::string_view room = field(bytes.subspan(kRoomOffset, kRoomNameBytes));
  if (!utf8::valid(user) || !utf8::valid(room)) return err("user data is not text");
  return check_net_names(user, room);
}

Result<NetNames> check_net_names(std::string_view user, std::string_view room) {
  if (!is_valid_net_name(user, kUserNameBytes))
    return err(fmt::format("user {} must be 1..={} of A-Z a-z 0-9 _ -", quoted_name(user), kUserNameBytes));
  if (!room.empty() && !is_valid_net_name(room, kRoomNameBytes))
    return err(fmt::format("room {} must be 1..={} of A-Z a-z 0-9 _ -", quoted_name(room), kRoomNameBytes));
  return NetNames{std::string(user), std::string(room)};
}

bool is_valid_net_name(std::string_view name, size_t max_bytes) {
  if (name.empty() || name.size() > max_bytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace quarlo::net
