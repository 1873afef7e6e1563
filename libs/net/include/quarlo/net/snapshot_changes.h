// snapshot_changes.h: the receiving end of snapshot notices. Each notice holds the changes since the one
// before it; folding them in turn into the tables kept from the last one gives every snapshot's whole
// state, and what is unchanged keeps the records it had.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quarlo/net/bus.h"

namespace quarlo::net {

// A table as the notices build it: its items and, in the items' order, the tick of each one's state.
struct TickedTable {
  Table table;
  std::vector<uint64_t> ticks;
  friend bool operator==(const TickedTable&, const TickedTable&) = default;
};
using TickedTables = std::map<std::string, TickedTable>;

// Writes the removals and the written items into `table`, in place.
void apply_table_changes(TickedTable& table, const ItemChanges& changes);
// Turns `tables` (the state of the previous notice; with `whole`, ignored) into the state of `notice`:
// the tables it names, changed, and no other.
void apply_snapshot_changes(TickedTables& tables, const notice::Snapshot& notice);

}  // namespace quarlo::net
