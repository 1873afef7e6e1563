// join_names.cpp: resolution through getaddrinfo, restricted to IPv4 and numeric ports.
#include "join_names.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "quarlo/net/protocol.h"
#include "quarlo/net/token.h"

namespace quarlo::net_plugin {

std::optional<netcode::Address> resolve_host_port(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string host(text.substr(0, colon));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The port is a number 1..65535: the resolver would take 99999 modulo 65536, or a service name.
  std::string_view port = text.substr(colon + 1);
  uint32_t number = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || port.size() > 5) return std::nullopt;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (number < 1 || number > 65535) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::string(port).c_str(), &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<netcode::Address> out;
  for (addrinfo* a = found; a && !out; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    const auto* s = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    netcode::Address addr;
    std::memcpy(addr.ip.data(), &s->sin_addr.s_addr, 4);
    addr.port = ntohs(s->sin_port);
    out = addr;
  }
  ::freeaddrinfo(found);
  return out;
}

netcode::Timestamp unix_time() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return {};
  return {static_cast<uint64_t>(ns / 1'000'000'000), static_cast<uint32_t>(ns % 1'000'000'000)};
}

uint64_t make_client_id(uint32_t endpoint, std::string_view user, netcode::Timestamp now) {
  uint64_t t = now.seconds * 1'000'000'000ull + now.nanos;
  uint64_t h = t ^ net::kFnvOffset ^ endpoint;
  for (unsigned char b : user) h = (h ^ b) * net::kFnvPrime;
  return h | 1;
}

std::string join_user_name(std::string_view name, uint32_t endpoint, netcode::Timestamp now) {
  // A join without a name is a guest of its own each time: one name for every nameless join would let
  // only one of them on a host at once.
  if (name.empty()) return fmt::format("guest-{}", make_client_id(endpoint, name, now) % 100000);
  // The first 48 characters: UTF-8 code points, not bytes.
  size_t end = 0, count = 0;
  while (end < name.size() && count < net::kUserNameBytes) {
    ++end;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    ++count;
  }
  std::string_view first = name.substr(0, end);
  if (net::is_valid_net_name(first, net::kUserNameBytes)) return std::string(first);
  // A name outside the set gets a user of its own, the same on every join, so a player who comes
  // back under it is the same user again.
  uint64_t h = net::kFnvOffset;
  for (unsigned char b : name) h = (h ^ b) * net::kFnvPrime;
  return fmt::format("guest-{:08x}", static_cast<uint32_t>(h ^ (h >> 32)));
}

}  // namespace quarlo::net_plugin
