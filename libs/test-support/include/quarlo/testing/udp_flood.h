// udp_flood.h: hostile traffic for the network tests: datagrams at a port of 127.0.0.1 from a fresh
// source port every few datagrams, as a sender rotating its ports does, or from a fixed set of ports
// in turn, as a sender with many sockets does. Never any other address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// For 127.0.0.1:port, from `ports` source ports held open, one datagram from each in turn.
class UdpPortRing {
 public:
  UdpPortRing(uint16_t port, size_t ports);
  ~UdpPortRing();
  UdpPortRing(const UdpPortRing&) = delete;
  UdpPortRing& operator=(const UdpPortRing&) = delete;

  // Sends `count` datagrams; source port k sends payloads[k % payloads.size()]. Returns how many the
  // system took.
  size_t send(size_t count, std::span<const std::vector<uint8_t>> payloads);
  size_t ports() const { return fds_.size(); }

 private:
  uint16_t port_;
  std::vector<int> fds_;  // those that could be bound
  size_t next_ = 0;       // the port the next datagram leaves from
};

}  // namespace quarlo::testing
