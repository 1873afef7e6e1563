// link.h: the transport a session moves whole datagrams through, over UDP or the simulated network.
#pragma once

#include <chrono>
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

// At most this many datagrams come out of one receive, whatever the link.
inline constexpr size_t kMaxReceivePerUpdate = 256;

// How long one session update may go on taking datagrams: an update drains what has arrived, not a
// fixed count, so junk ahead of a good peer's packets costs that peer no extra frames, and a flood
// costs a frame at most this much.
inline constexpr double kReceiveSlice = 0.004;  // seconds of wall time

// What a link holds for its session and what it turned away (the UDP worker's queue; zero elsewhere).
struct ReceiveQueueStats {
  size_t datagrams = 0;  // waiting now
  size_t bytes = 0;      // their payload bytes
  uint64_t arrived = 0;  // read off the socket, for the link's whole life
  uint64_t dropped = 0;  // of those, turned away by a full queue
};

// Every slot runs on the main thread. A session owns its link and destroys it through this interface.
class Link {
 public:
  virtual ~Link() = default;
  // Appends what has arrived, at most 256 datagrams; never blocks. `now` is the session clock in seconds.
  // Called again in the same update while whole batches come back (see `drain_link`).
  virtual void receive(double now, std::vector<Received>& out) = 0;
  // Sends one datagram; failures are the link's own business.
  virtual void send(const Address& to, std::span<const uint8_t> bytes) = 0;
  // Ends the link: later receives append nothing and sends do nothing. Again: nothing.
  virtual void close() = 0;
  virtual Address local_addr() const = 0;
  // Replaces the simulated conditions of this end; a real link ignores them.
  virtual void set_conditions(const net::LinkConditions& conditions) = 0;
  virtual ReceiveQueueStats receive_queue() const { return {}; }
  // The seconds a session update moves its clock by, given the frame's `dt`. A simulated link goes by
  // `dt` alone; a link to real peers never falls behind the wall clock, whose pace the peers keep,
  // however long the frames take (a frame's dt is capped, so slow frames would stretch every timeout).
  virtual double session_step(double dt) { return dt; }
};

// Hands each datagram that has arrived to `take`, one receive's batch at a time, until a batch comes
// back short or `slice` seconds have gone by; the first batch is always taken.
template <class Take>
void drain_link(Link& link, double now, std::vector<Received>& batch, Take&& take, double slice = kReceiveSlice) {
  const auto start = std::chrono::steady_clock::now();
  do {
    batch.clear();
    link.receive(now, batch);
    for (Received& r : batch) take(r);
  } while (batch.size() >= kMaxReceivePerUpdate &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < slice);
}

}  // namespace quarlo::net_plugin
