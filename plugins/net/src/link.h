// link.h: the transport a session moves whole datagrams through, over UDP or the simulated network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/net/bus.h"
#include "quarlo/netcode/address.h"

namespace quarlo::net_plugin {

using netcode::Address;

// One datagram that arrived: its source and its bytes.
struct Received {
  Address from;
  std::vector<uint8_t> bytes;
};

// At most this many datagrams reach a session per update, whatever the link.
inline constexpr size_t kMaxReceivePerUpdate = 256;

// Every slot runs on the main thread. A session owns its link and destroys it through this interface.
class Link {
 public:
  virtual ~Link() = default;
  // Appends what has arrived, at most 256 datagrams; never blocks. `now` is the session clock in seconds.
  virtual void receive(double now, std::vector<Received>& out) = 0;
  // Sends one datagram; failures are the link's own business.
  virtual void send(const Address& to, std::span<const uint8_t> bytes) = 0;
  // Ends the link: later receives append nothing and sends do nothing. Again: nothing.
  virtual void close() = 0;
  virtual Address local_addr() const = 0;
  // Replaces the simulated conditions of this end; a real link ignores them.
  virtual void set_conditions(const net::LinkConditions& conditions) = 0;
};

}  // namespace quarlo::net_plugin
