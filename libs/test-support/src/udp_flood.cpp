// udp_flood.cpp: one socket at a time, bound to 127.0.0.1 on a port the system picks, closed once it
// has sent its share, so a flood from thousands of ports holds one descriptor; a ring holds one
// descriptor a port for its whole life.
#include "quarlo/testing/udp_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarlo::testing {
namespace {

// A UDP socket bound to 127.0.0.1 on a port the system picks; -1 when there is none to be had.
int loopback_socket() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  return to;
}

}  // namespace

UdpFlood::~UdpFlood() {
  if (fd_ >= 0) ::close(fd_);
}

bool UdpFlood::next_port() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = loopback_socket();
  if (fd_ < 0) return false;
  sent_from_port_ = 0;
  ++ports_;
  return true;
}

size_t UdpFlood::send(size_t count, std::span<const uint8_t> payload) {
  const sockaddr_in to = loopback(port_);
  size_t taken = 0;
  for (size_t i = 0; i < count; ++i) {
    if ((fd_ < 0 || sent_from_port_ >= per_port_) && !next_port()) break;
    ++sent_from_port_;
    if (::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0)
      ++taken;
  }
  return taken;
}

UdpPortRing::UdpPortRing(uint16_t port, size_t ports) : port_(port) {
  for (size_t i = 0; i < ports; ++i)
    if (int fd = loopback_socket(); fd >= 0) fds_.push_back(fd);
}

UdpPortRing::~UdpPortRing() {
  for (int fd : fds_) ::close(fd);
}

size_t UdpPortRing::send(size_t count, std::span<const std::vector<uint8_t>> payloads) {
  if (fds_.empty() || payloads.empty()) return 0;
  const sockaddr_in to = loopback(port_);
  size_t taken = 0;
  for (size_t i = 0; i < count; ++i, next_ = (next_ + 1) % fds_.size()) {
    const std::vector<uint8_t>& payload = payloads[next_ % payloads.size()];
    if (::sendto(fds_[next_], payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0)
      ++taken;
  }
  return taken;
}

}  // namespace quarlo::testing
