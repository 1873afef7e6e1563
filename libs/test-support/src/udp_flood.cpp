// udp_flood.cpp: one socket at a time, bound to 127.0.0.1 on a port the system picks, closed once it
// has sent its share, so a flood from thousands of ports holds one descriptor.
#include "quarlo/testing/udp_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarlo::testing {

UdpFlood::~UdpFlood() {
  if (fd_ >= 0) ::close(fd_);
}

bool UdpFlood::next_port() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  sent_from_port_ = 0;
  ++ports_;
  return true;
}

size_t UdpFlood::send(size_t count, std::span<const uint8_t> payload) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port_);
  size_t taken = 0;
  for (size_t i = 0; i < count; ++i) {
    if ((fd_ < 0 || sent_from_port_ >= per_port_) && !next_port()) break;
    ++sent_from_port_;
    if (::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) ++taken;
  }
  return taken;
}

}  // namespace quarlo::testing
