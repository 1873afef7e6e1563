#include "quarlo/netcode/address.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include <charconv>
#include <string>

namespace quarlo::netcode {

Address Address::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  Address out;
  out.ip = {a, b, c, d};
  out.port = port;
  return out;
}

Address Address::v6(const std::array<uint16_t, 8>& groups, uint16_t port) {
  Address out;
  out.family = Family::V6;
  for (size_t i = 0; i < 8; ++i) {
    out.ip[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    out.ip[2 * i + 1] = static_cast<uint8_t>(groups[i]);
  }
  out.port = port;
  return out;
}

std::optional<Address> Address::parse(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon), port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
    return std::nullopt;
  Address out;
  out.port = static_cast<uint16_t>(port);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string h(host.substr(1, host.size() - 2));
    if (inet_pton(AF_INET6, h.c_str(), out.ip.data()) != 1) return std::nullopt;
    out.family = Family::V6;
    return out;
  }
  std::string h(host);
  if (inet_pton(AF_INET, h.c_str(), out.ip.data()) != 1) return std::nullopt;
  return out;
}

bool Address::is_unspecified() const {
  size_t n = family == Family::V4 ? 4 : 16;
  for (size_t i = 0; i < n; ++i)
    if (ip[i] != 0) return false;
  return true;
}

std::string Address::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family == Family::V4) {
    inet_ntop(AF_INET, ip.data(), buf, sizeof buf);
    return fmt::format("{}:{}", buf, port);
  }
  inet_ntop(AF_INET6, ip.data(), buf, sizeof buf);
  return fmt::format("[{}]:{}", buf, port);
}

}  // namespace quarlo::netcode
