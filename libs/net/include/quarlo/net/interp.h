// interp.h: sampling a replicated table between received snapshots: the lerp selection, blending of
// numbers and records of numbers, snapping on large moves and extrapolation past the newest state.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/net/table.h"

namespace quarlo::net {

struct LerpFields {
  enum class Kind : uint8_t { Off, All, Named };
  Kind kind = Kind::Off;
  std::vector<std::string> names;  // Named
};

struct LerpOptions {
  LerpFields lerp;
  double snap = 0;               // a field moving farther than this jumps
  double max_extrapolation = 0;  // ticks past the newest snapshot
};

struct BlendedItem {
  ItemFields fields;
  bool jumped = false;
};

using SnapshotEntry = std::pair<uint64_t, Table>;  // a tick and the table decoded for it

bool is_lerp_field(const LerpFields& lerp, std::string_view name);
std::optional<double> value_distance(const NetValue& a, const NetValue& b);
NetValue lerp_value(const NetValue& a, const NetValue& b, double t);
double lerp_distance(const ItemFields& a, const ItemFields& b, const LerpFields& lerp);
BlendedItem interpolate_item(const ItemFields& older, const ItemFields& newer, const LerpOptions& options, double alpha);
BlendedItem extrapolate_item(const ItemFields& previous, const ItemFields& newest, const LerpOptions& options,
                             double factor);
// `entries` in strictly ascending tick order; keys of items that jumped join `jumps`.
Table interpolate_table(std::span<const SnapshotEntry> entries, const LerpOptions& options, std::set<ItemKey>& jumps,
                        double render_tick);

// A buffered snapshot of one table whose items may hold states older than the snapshot: `item_ticks`
// gives each item's state tick, in the items' order (null: all are the snapshot's own).
struct ReceivedEntry {
  uint64_t tick = 0;
  const Table* table = nullptr;
  const std::vector<uint64_t>* item_ticks = nullptr;
};

// interpolate_table for snapshots that did not refresh every item: each item blends between the two
// of its states received around the render tick, at those states' own ticks, so it is only ever shown
// on the segment between two states it had. Past its newest state an item holds there, unless that
// state and the one before it are the newest two snapshots' own (then it extrapolates as there).
Table interpolate_received(std::span<const ReceivedEntry> entries, const LerpOptions& options,
                           std::set<ItemKey>& jumps, double render_tick);

}  // namespace quarlo::net
