// flush.h: what both sessions share about the channel layer: its configuration and flush pacing.
#pragma once

#include <cstdint>
#include <span>

#include "quarlo/netcode/channels.h"

namespace quarlo::net_plugin {

// 60,000 bytes a tick; channel 0 reliable ordered (200 ms, 1 MiB), channel 1 unreliable (256 KiB).
netcode::ConnectionConfig connection_config();

inline constexpr uint64_t kReliableMemory = 1'048'576;
inline constexpr double kIdleFlushSeconds = 2.5;

// The reliable channel still holds unsent or unacknowledged messages.
inline bool reliable_backlog(uint64_t free_bytes) { return free_bytes < kReliableMemory; }
// A channel packet that wants a prompt answer: reliable data or a reliable slice.
inline bool is_setup_packet(std::span<const uint8_t> bytes) {
  return !bytes.empty() && (bytes[0] == 0x00 || bytes[0] == 0x02);
}

// When a session hands one connection's packets to its link: at once for news, else every 2.5 s.
struct FlushTracker {
  double since = 0;     // session seconds of the last flush
  bool queued = false;  // a message was handed to the channel layer since
  bool setup = false;   // a payload that wants an answer arrived since

  void mark_queued() { queued = true; }
  void note_received(std::span<const uint8_t> payload) {
    if (is_setup_packet(payload)) setup = true;
  }
  void reset(double now) {
    since = now;
    queued = setup = false;
  }
  bool due(double now, bool force) const {
    double idle = now > since ? now - since : 0;
    return queued || setup || force || idle >= kIdleFlushSeconds;
  }
};

}  // namespace quarlo::net_plugin
