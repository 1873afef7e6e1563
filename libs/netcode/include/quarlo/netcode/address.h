// address.h: the IPv4 or IPv6 socket address a token names and a datagram comes from or goes to.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarlo::netcode {

struct Address {
  enum class Family : uint8_t { V4 = 1, V6 = 2 };  // the token's address type byte
  Family family = Family::V4;
  std::array<uint8_t, 16> ip{};  // network order; V4 uses the first 4 bytes, the rest stay zero
  uint16_t port = 0;

  static Address v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);
  // Eight 16-bit groups, first group first: [a:b:c:d:e:f:g:h]:port.
  static Address v6(const std::array<uint16_t, 8>& groups, uint16_t port);
  // "a.b.c.d:port" or "[v6]:port"; none for anything else.
  static std::optional<Address> parse(std::string_view text);

  bool is_unspecified() const;  // 0.0.0.0 or ::
  std::string to_string() const;  // the form parse reads

  auto operator<=>(const Address&) const = default;
};

// One datagram to hand to the link.
struct Datagram {
  Address to;
  std::vector<uint8_t> bytes;
};

}  // namespace quarlo::netcode
