// snapshots.h: per-peer snapshots against the last acknowledged state, the byte budget that defers the
// least urgent items, and the client's decoding against its own history.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/net/bus.h"
#include "quarlo/net/snapshot.h"
#include "quarlo/net/wire.h"

namespace quarlo::net_plugin {

struct SnapshotBudget {
  bool started = false;
  double last_time = 0;  // seconds, the previous budgeted snapshot
  std::map<std::pair<std::string, net::ItemKey>, uint64_t> last_sent;  // tick each item last went out

  // bandwidth x elapsed (0.05 s the first time, else clamped to 0..0.25 s), less 16 bytes of header.
  uint64_t bytes_for_tick(double time, uint32_t bandwidth);
  void forget() { last_sent.clear(); }
};

struct PeerSnapshots {
  SnapshotBudget budget;
  net::SnapshotHistory history;  // states sent, at most 32
  uint64_t acked = 0;            // newest acknowledged tick still in the history
  uint64_t latest_input = 0;

  void acknowledge(uint64_t tick) {
    if (tick > acked && history.get(tick)) acked = tick;
  }
};

double interest_weight(const net::ItemFields& fields, std::string_view x_name, std::string_view y_name,
                       const net::Circle& circle);

net::SnapshotState fit_snapshot_budget(PeerSnapshots& snapshots, const net::SnapshotState& state,
                                       const net::SnapshotState* base, const std::vector<net::TableSnapshot>& tables,
                                       const std::optional<net::Circle>& circle, const net::LayoutMap& layouts,
                                       uint64_t budget, uint64_t tick);

net::wire::Snapshot build_peer_snapshot(PeerSnapshots& snapshots, uint32_t peer, uint64_t tick,
                                        const std::vector<net::TableSnapshot>& tables, double time,
                                        const net::LayoutMap& layouts, uint32_t bandwidth,
                                        const std::optional<net::Circle>& circle);

struct ClientSnapshots {
  net::SnapshotHistory history;
  uint64_t newest = 0;  // highest tick decoded; what the client acknowledges
};

// None when the base is gone (silently) or the delta does not decode (a debug line).
std::optional<net::SnapshotState> apply_snapshot(ClientSnapshots& snapshots, uint64_t tick, uint64_t base_tick,
                                                 std::span<const uint8_t> delta, const net::LayoutMap& layouts);

}  // namespace quarlo::net_plugin
