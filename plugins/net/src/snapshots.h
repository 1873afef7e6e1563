// snapshots.h: per-peer snapshots against the last acknowledged state, and the byte budget that
// chooses, when a peer's changes do not fit, the items whose state the peer is furthest behind on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/net/bus.h"
#include "quarlo/net/snapshot.h"
#include "quarlo/net/wire.h"
#include "ticked_state.h"

namespace quarlo::net_plugin {

struct SnapshotBudget {
  bool started = false;
  double last_time = 0;  // seconds, the previous budgeted snapshot

  // bandwidth x elapsed (0.05 s the first time, else clamped to 0..0.25 s), less 16 bytes of header.
  uint64_t bytes_for_tick(double time, uint32_t bandwidth);
};

// The bytes of an item's delta as last measured, and the records it was measured between: while the
// item and its base keep those records, the size stands.
struct MeasuredSize {
  net::ItemFields fields;
  std::optional<net::ItemFields> base;  // none: measured without a base item
  uint64_t bytes = 0;                   // 0: never measured
};

// What the server knows of one item on one peer.
struct ItemFreshness {
  uint64_t changed = 0;  // the tick its present state (or its removal) began
  uint64_t acked = 0;    // the tick of the newest state of it the peer acknowledged; 0: none
  uint64_t sent = 0;     // the newest snapshot that carried its state or its removal; 0: none
  bool present = true;   // false: removed, and the peer may not know yet
  std::array<uint32_t, 3> earlier{};  // ticks from each of the three sends before `sent` to it; 0: none
  MeasuredSize measured{};
};
using FreshnessTable = std::vector<std::pair<net::ItemKey, ItemFreshness>>;  // in key order

// One snapshot as sent: the state it decodes to with each item's tick, the keys it removed, and what
// each of its parts wrote and removed. Until acknowledged, `sent` is the state with every part; the
// acknowledgement settles it to the parts that arrived, which is the state the peer holds of the tick.
// A snapshot that changes nothing shares its base's state.
struct SentSnapshot {
  uint64_t tick = 0;
  uint64_t base = 0;        // the tick it was built on; 0: none
  uint64_t base_parts = 0;  // the parts the base holds
  std::shared_ptr<const TickedState> sent = std::make_shared<const TickedState>();
  std::map<std::string, std::vector<net::ItemKey>, std::less<>> removed;
  std::set<std::string, std::less<>> removals_lost;  // once settled: tables a part lost removals of
  std::vector<net::DeltaKeys> parts;
  uint64_t arrived = 0;  // once acknowledged: the parts that reached the peer
  bool settled = false;  // acknowledged: `sent`, `removed` and `arrived` hold what the peer has
  bool counted = false;  // its parts are in the loss figure
};

// What one peer was shown of a table at its previous snapshot: while the table and what the peer may
// see of it stay the same, that snapshot's visible state and records stand, and a quiet table (one
// whose every item and removal the peer had acknowledged) is not walked at all.
struct SeenTable {
  uint64_t version = 0;              // the table's version then; 0: unknown
  std::vector<net::ItemKey> hidden;  // the keys hidden from the peer then, in key order
  bool quiet = false;
  size_t pending = 0;                // removals not yet acknowledged, as last counted
};

struct PeerSnapshots {
  SnapshotBudget budget;
  TickLog<SentSnapshot> history;  // at most 32
  uint64_t acked = 0;             // newest acknowledged tick still in the history
  uint64_t latest_input = 0;
  net::SnapshotState last_state;  // what the peer could see at the previous snapshot
  std::map<std::string, SeenTable, std::less<>> seen;  // by table name, of the previous snapshot
  std::map<std::string, FreshnessTable, std::less<>> items;
  // Ticks from a snapshot to the newest acknowledgement the server held when it built the next ones:
  // the last 16, and the least of them, the soonest an acknowledgement has come back (0: none yet).
  // A state sent that long ago and not acknowledged counts as lost.
  std::deque<uint64_t> recent_lags;
  uint64_t ack_lag = 0;
  // The share of snapshot parts that did not reach the peer (acknowledged without them, or never),
  // smoothed over the last few dozen parts.
  double loss = 0;
  uint64_t last_tick = 0;  // of the previous snapshot built

  // The parts of a tick still in the history that reached the peer: the states they held count as known
  // to the peer, and a tick newer than acked becomes the base. A tick's first acknowledgement settles
  // it; the ones repeated after it change nothing.
  void acknowledge(uint64_t tick, uint64_t parts = ~uint64_t{0});
  // Notes how far behind `tick` the acknowledgements are as the snapshot of `tick` is built.
  void note_ack_lag(uint64_t tick);
};

double interest_weight(const net::ItemFields& fields, std::string_view x_name, std::string_view y_name,
                       const net::Circle& circle);

// The snapshot tables whose owners predict their own items, by name: the owner field.
using PredictedTables = std::map<std::string, std::string, std::less<>>;

// The tick's snapshot in parts: each at most netcode::kSliceBytes long (so it travels in one packet)
// while the snapshot needs no more than net::kMaxSnapshotParts of them, each decodable on its own.
// The peer's own items of `predicted` tables go ahead of every other and are written whether they
// changed or not (a few bytes each when not), so the peer can tell the server's value at the tick from
// one the budget held back or a lost part carried. Whatever the bandwidth, the snapshot takes no more
// than `link_room`, the bytes the peer's link sends at once: parts past it would wait, or be dropped
// before they left. `versions` holds, per table of `tables`, a number that changes whenever its items
// do (none: every table counts as changed), so a table the same since the peer's previous snapshot
// costs nothing but the check of its hidden keys.
std::vector<net::wire::Snapshot> build_peer_snapshot(PeerSnapshots& snapshots, uint32_t peer, uint64_t tick,
                                        const std::vector<net::TableSnapshot>& tables, double time,
                                        const net::LayoutMap& layouts, uint32_t bandwidth,
                                        const std::optional<net::Circle>& circle,
                                        const PredictedTables& predicted = {}, uint64_t link_room = UINT64_MAX,
                                        std::span<const uint64_t> versions = {});

}  // namespace quarlo::net_plugin
