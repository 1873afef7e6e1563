// client_snapshots.h: the client's side of snapshots. Each part is decoded against the client's own
// history; what the client shows is the newest state it received of every item, which a snapshot that
// leaves an item out (the server's budget deferred it) never takes back, and an item goes only when a
// snapshot removes it. A tick's parts gather into one state until the client acknowledges it: from
// then on that state is the one the server may build on, and a part that comes later reaches the view
// alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "quarlo/net/snapshot.h"
#include "quarlo/net/wire.h"
#include "ticked_state.h"

namespace quarlo::net_plugin {

struct DecodedSnapshot {
  uint64_t tick = 0;
  TickedState decoded;
  net::StateBytes bytes;  // what it does not share with its base: its entries and the items its delta wrote
  uint64_t base = 0;      // the tick its parts were built on
  uint64_t parts = 0;     // the parts it holds: bit i, part i
  bool acknowledged = false;  // the client acknowledged it: it holds these parts for good
};

// The history keeps the states the server may still build on: none older than the newest base a
// snapshot named (the server's base only moves forward), and together no more than
// net::kKeptStateCopies copies of the newest state (or a few MiB for a small state), however a host
// fills them.
struct ClientSnapshots {
  TickLog<DecodedSnapshot> history;  // the states decoded, at most 32
  uint64_t newest = 0;               // highest tick decoded; what the client acknowledges
  uint64_t newest_base = 0;          // the newest base a snapshot was built on
  uint64_t oldest_taken = 0;         // snapshots older than this are no longer taken
  TickedState view;                  // the newest state received of each item, with its tick
  // Per table, the tick at which each item the view no longer holds was removed.
  std::map<std::string, std::map<net::ItemKey, uint64_t>, std::less<>> gone;
};

// The items as of the part's tick (each in its newest state no newer than the snapshot, with that
// state's tick), or none when the base is gone or holds other parts than the part was built on
// (silently; a later part of a tick begun on its base needs it no longer), the delta does not decode (a debug line), the part arrived already, or the snapshot is
// older than every one kept or than the newest base.
// Without `want_state` (another part of the tick follows at once) a part taken returns an empty state.
std::optional<TickedState> apply_snapshot(ClientSnapshots& snapshots, const net::wire::Snapshot& part,
                                          const net::LayoutMap& layouts, bool want_state = true);
// The items as of `tick`, as apply_snapshot gives them for a part of it (the view when it is the newest).
TickedState snapshot_state(const ClientSnapshots& snapshots, uint64_t tick);
// What the state the client shows (the newest of every item) costs in memory: the size of the
// replicated state as the client holds it.
size_t state_bytes(const ClientSnapshots& snapshots);
// The parts of `tick` the client holds (0: none), which it holds for good from now on.
uint64_t acknowledge_snapshot(ClientSnapshots& snapshots, uint64_t tick);

}  // namespace quarlo::net_plugin
