// net_capture.h: the authority's snapshot of one send tick: who receives it, the snapshot tables'
// items in their travelling form, and the items each receiver must not see.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "ns/net/net_session.h"

struct lua_State;

namespace quarlo::script {

// Every peer id in id order, a host's own id left out.
std::vector<uint32_t> snapshot_targets(const NetSession& session);

// A Circle table's items with numeric x and y and their positions, in key order (none for other
// tables): the items the interest filter decides on; the others are always visible.
struct PlacedItem {
  const net::ItemKey* key = nullptr;  // into the captured table
  double x = 0, y = 0;
};
std::vector<PlacedItem> placed_items(const ReplicatedTable& table, const net::Table& items);
// The keys `peer` must not see by an Everyone, Owner or Circle rule, in key order. A Circle rule keeps
// the set the peer sees in `snapshot_peers` (dropped while the peer has no circle).
std::vector<net::ItemKey> rule_hidden_keys(NetSession& session, const std::string& name, const ReplicatedTable& table,
                                           const net::Table& items, const std::vector<PlacedItem>& placed,
                                           uint32_t peer);

// Runs the table's visibility function once per item for `peer`: the keys it returned false for.
[[nodiscard]] Result<std::set<net::ItemKey>, ScriptError> hidden_item_keys(lua_State* L, const ReplicatedTable& table,
                                                                           const std::string& name, uint32_t peer);

// Queues the snapshot command of `tick`, stamped `time`; nothing without targets or snapshot tables.
// A visibility function's error ends the capture with nothing queued or counted.
[[nodiscard]] Result<void, ScriptError> capture_snapshot(lua_State* L, SessionCell& cell, uint64_t tick, double time);

}  // namespace quarlo::script
