// snapshot.h: the replicated tables of one tick and their delta encoding against an earlier tick's
// state, with schema fields in compact form; the full table state of the bus payloads; quantisation;
// and the per-peer history of snapshot states.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarlo/net/schema.h"
#include "quarlo/net/table.h"

namespace quarlo::net {

using SnapshotState = std::map<std::string, Table, std::less<>>;  // by table name

// A table's record schema fields in name order; field number i is entry i. Only 0..63 go compact.
struct SnapshotLayout {
  std::vector<std::pair<std::string, FieldType>> fields;
  static SnapshotLayout from_schema(const Schema& schema);
  const FieldType* type_of(std::string_view name, size_t* number = nullptr) const;
};
using LayoutMap = std::map<std::string, SnapshotLayout, std::less<>>;  // a table missing uses the empty layout

constexpr size_t kCompactFields = 64;
constexpr size_t kSnapshotHistory = 32;

// The keys one delta names in a table: the items it writes, each against the base's item of its key
// (one equal to it as an empty entry), and the keys it removes (a key the base lacks is allowed and
// changes nothing where it is decoded).
struct TableKeys {
  std::vector<ItemKey> written;  // in key order
  std::vector<ItemKey> removed;  // in key order
  friend bool operator==(const TableKeys&, const TableKeys&) = default;
};
using DeltaKeys = std::map<std::string, TableKeys, std::less<>>;  // by table name

std::vector<uint8_t> encode_snapshot(const SnapshotState* base, const SnapshotState& current, const LayoutMap& layouts);
// The delta that writes and removes exactly `keys`; `sent` is the state it decodes to on `base`: the
// written items as they are in `sent`, the others as the base has them or absent. Against a base, a
// table the base holds and `keys` does not name is left out; every other table of `sent` is written.
std::vector<uint8_t> encode_snapshot_keys(const SnapshotState* base, const SnapshotState& sent, const DeltaKeys& keys,
                                          const LayoutMap& layouts);
// With `keys`, also reports what the delta named in each table, in the order it travelled.
[[nodiscard]] Decoded<SnapshotState> decode_snapshot(const SnapshotState* base, std::span<const uint8_t> body,
                                                     const LayoutMap& layouts, DeltaKeys* keys = nullptr);
// The same delta decoded into the items it writes alone, each on the base's item of its key, in the
// tables it names (empty where it writes none); the base is left whole and uncopied.
[[nodiscard]] Decoded<SnapshotState> decode_snapshot_items(const SnapshotState* base, std::span<const uint8_t> body,
                                                           const LayoutMap& layouts, DeltaKeys* keys = nullptr);
void encode_table_delta(Writer& w, std::string_view name, const Table* base, const Table& current,
                        const SnapshotLayout& layout);
void encode_item_delta(Writer& w, const ItemKey& key, const ItemFields& fields, const ItemFields* base,
                       const SnapshotLayout& layout);
// The bytes `encode_item_delta` writes for the item.
size_t encoded_item_size(const ItemKey& key, const ItemFields& fields, const ItemFields* base,
                         const SnapshotLayout& layout);

bool fits_compact(const NetValue& value, const FieldType& type);
void encode_compact_field(Writer& w, const NetValue& value, const FieldType& type);  // value fits
[[nodiscard]] Decoded<NetValue> decode_compact_field(Reader& r, const FieldType& type);

// Items in key order, each with its fields in name order; no mask, no base.
void encode_table_state(Writer& w, const Table& table);
[[nodiscard]] Decoded<Table> decode_table_state(Reader& r);

std::optional<int64_t> quantize_num(double x, double lo, double step);
inline double dequantize_num(int64_t q, double lo, double step) { return lo + static_cast<double>(q) * step; }
// The value as a receiver of compact snapshots sees it.
NetValue quantize_value(const NetValue& value, const FieldType& type, const SchemaSet& schemas, int depth = 0);
ItemFields quantize_item(const ItemFields& fields, const SnapshotLayout& layout, const SchemaSet& schemas);

// What one state a client keeps costs (heap_bytes): `full` all of it, `own` what it does not share with
// the state kept before it.
struct StateBytes {
  size_t full = 0, own = 0;
};
// Makes every item of `table` that `before` holds with equal fields share `before`'s copy, and returns
// what `table` costs (its entries and its items, heap_bytes) and what of it is its own.
StateBytes share_unchanged_items(Table& table, const Table* before);
// The same for every table of a state (name to Table) against `before`'s table of its name, the
// per-item tick lists in `ticks` (name to a vector) counted as the state's own.
template <class Tables, class Ticks>
StateBytes share_unchanged_tables(Tables& tables, const Tables* before, const Ticks& ticks) {
  StateBytes out;
  for (auto& [name, table] : tables) {
    const Table* was = nullptr;
    if (before) {
      if (auto b = before->find(name); b != before->end()) was = &b->second;
    }
    StateBytes bytes = share_unchanged_items(table, was);
    size_t listed = 0;
    if (auto t = ticks.find(name); t != ticks.end()) listed = t->second.capacity() * sizeof(uint64_t);
    out.full += bytes.full + listed;
    out.own += bytes.own + listed;
  }
  return out;
}

// A client's snapshot history, and its interpolation buffer, each keep at most this many copies' worth
// of the newest state (the oldest kept state in full and each later one's own bytes), or a floor when
// that is more (kKeptStateFloorBytes, the history a larger one): small states keep everything they
// need however much changes.
constexpr double kKeptStateCopies = 2;
constexpr size_t kKeptStateFloorBytes = size_t{1} << 20;
// How many of the oldest of `states` (ascending by tick, the newest last) go so that the rest cost at
// most that, or `floor` bytes when that is more; the newest `keep` always stay.
size_t states_to_drop(std::span<const StateBytes> states, size_t keep, size_t floor = kKeptStateFloorBytes);

// Sent or decoded states by tick: ascending, at most 32, one per tick.
class SnapshotHistory {
 public:
  size_t insert(uint64_t tick, SnapshotState state);
  const SnapshotState* get(uint64_t tick) const;
  const std::deque<std::pair<uint64_t, SnapshotState>>& entries() const { return entries_; }

 private:
  std::deque<std::pair<uint64_t, SnapshotState>> entries_;
};

}  // namespace quarlo::net
