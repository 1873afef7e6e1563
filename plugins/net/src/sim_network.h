// sim_network.h: the seeded, deterministic simulated network of networked tests and its link.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "link.h"

namespace quarlo::net_plugin {

struct SimDatagram {
  std::vector<uint8_t> payload;
  double deliver_at = 0;  // seconds on the network's timeline
  Address from, to;
  uint64_t seq = 0;  // the sent count when queued: unique and increasing
};

// Lives on the main thread, shared by its entry in the plugin's table and by every link on it.
class SimNetwork {
 public:
  // `origin_ns`: the plugin clock when the network was made; its timeline counts from there.
  explicit SimNetwork(uint64_t seed, uint64_t origin_ns = 0);
  // Plugin clock `clock_ns` on the timeline.
  uint64_t timeline_ns(uint64_t clock_ns) const { return clock_ns > origin_ns_ ? clock_ns - origin_ns_ : 0; }

  void set_conditions(const Address& addr, const net::LinkConditions& conditions);
  void send(double now, const Address& from, const Address& to, std::span<const uint8_t> payload);
  // Due datagrams for `addr`, at most `limit` taken in queue order, returned by delivery time then seq.
  std::vector<Received> receive(double now, const Address& addr, size_t limit);
  // Forgets every queued datagram addressed to `addr`; its conditions stay.
  void leave(const Address& addr);
  // A draw in [0, 1): xorshift64 (13, 7, 17), the top 53 bits.
  double next_unit();

  uint64_t sent() const { return sent_; }
  uint64_t delivered() const { return delivered_; }
  uint64_t dropped() const { return dropped_; }
  size_t queued() const { return queue_.size(); }
  uint64_t generator_state() const { return state_; }

 private:
  const net::LinkConditions& conditions_of(const Address& addr) const;

  std::vector<SimDatagram> queue_;  // in queue order
  std::map<Address, net::LinkConditions> conditions_;
  uint64_t state_ = 1;  // never 0
  uint64_t origin_ns_ = 0;
  uint64_t sent_ = 0, delivered_ = 0, dropped_ = 0;
};

using SimNetworks = std::map<uint32_t, std::shared_ptr<SimNetwork>>;

// 10.a.b.c from the low three bytes of the network number, port (endpoint mod 65535) + 1.
Address sim_address(uint32_t network, uint32_t endpoint);

class MemoryLink final : public Link {
 public:
  // `start`: the timeline's time when the link opens. Each session counts its own clock from 0, so a
  // link adds its start to put every endpoint on the network's one timeline (a rejoining client opens
  // late). Counted from the network's making, the same run gives the same times whenever it starts.
  MemoryLink(std::shared_ptr<SimNetwork> network, const Address& addr, const net::LinkConditions& conditions,
             double start = 0);

  void receive(double now, std::vector<Received>& out) override;
  // Leaves at the time of the last receive (the link's start before the first).
  void send(const Address& to, std::span<const uint8_t> bytes) override;
  void close() override;
  Address local_addr() const override { return addr_; }
  void set_conditions(const net::LinkConditions& conditions) override;

 private:
  double now_ = 0;  // on the network's timeline
  double start_ = 0;
  Address addr_;
  std::shared_ptr<SimNetwork> network_;
  bool open_ = true;
};

}  // namespace quarlo::net_plugin
