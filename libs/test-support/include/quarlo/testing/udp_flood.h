// udp_flood.h: hostile traffic for the network tests: datagrams at a port of 127.0.0.1 from a fresh
// source port every few datagrams, as a sender rotating its ports does. Never any other address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarlo::testing {

class UdpFlood {
 public:
  // For 127.0.0.1:port, `per_port` datagrams from each source port before the next one.
  explicit UdpFlood(uint16_t port, size_t per_port = 1) : port_(port), per_port_(per_port ? per_port : 1) {}
  ~UdpFlood();
  UdpFlood(const UdpFlood&) = delete;
  UdpFlood& operator=(const UdpFlood&) = delete;

  // Sends `count` copies of `payload`; returns how many the system took.
  size_t send(size_t count, std::span<const uint8_t> payload);
  size_t ports_used() const { return ports_; }

 private:
  bool next_port();

  uint16_t port_;
  size_t per_port_;
  int fd_ = -1;
  size_t sent_from_port_ = 0;
  size_t ports_ = 0;
};

}  // namespace quarlo::testing
