// patch.h: item keys, patch operations and patches of reliable replicated tables, and their encodings.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarlo/net/value.h"

namespace quarlo::net {

// The key of one item: One (a table replicated as one record), an integer or a string. The variant
// order is the key order: every One, then Int by value, then Str by bytes.
struct ItemKey {
  std::variant<std::monostate, int64_t, std::string> v;

  static ItemKey one() { return {}; }
  static ItemKey of(int64_t i) { return {i}; }
  static ItemKey of(std::string s) { return {std::move(s)}; }
  // The key an item's key field names: a string, or a value `as_integer` accepts.
  static std::optional<ItemKey> from_value(const NetValue& value);

  // Integer keys, the usual kind, compare without a visit.
  friend bool operator==(const ItemKey& a, const ItemKey& b) {
    if (a.v.index() == 1 && b.v.index() == 1) return *std::get_if<int64_t>(&a.v) == *std::get_if<int64_t>(&b.v);
    return a.v == b.v;
  }
  friend std::strong_ordering operator<=>(const ItemKey& a, const ItemKey& b) {
    if (a.v.index() == 1 && b.v.index() == 1) return *std::get_if<int64_t>(&a.v) <=> *std::get_if<int64_t>(&b.v);
    return a.v <=> b.v;
  }
};

using ItemFields = NetMap;  // field name to value, in name order
using FieldPairs = std::vector<NetEntry>;  // field pairs in the order built or received

struct PatchOp {
  enum class Kind : uint8_t { Reset, Upsert, Remove };
  Kind kind = Kind::Reset;
  ItemKey key;        // Upsert and Remove
  FieldPairs fields;  // Upsert: a Nil value removes the field

  static PatchOp reset() { return {}; }
  static PatchOp upsert(ItemKey key, FieldPairs fields) { return {Kind::Upsert, std::move(key), std::move(fields)}; }
  static PatchOp remove(ItemKey key) { return {Kind::Remove, std::move(key), {}}; }
  friend bool operator==(const PatchOp&, const PatchOp&) = default;
};

struct Patch {
  std::string table;
  uint64_t seq = 0;  // chosen by the producer, carried unchanged
  std::vector<PatchOp> ops;
  friend bool operator==(const Patch&, const Patch&) = default;
};

// The heap memory a patch holds beyond its own object: its table name, operations, keys and fields.
size_t heap_bytes(const Patch& patch);

void encode_item_key(const ItemKey& key, Writer& w);
[[nodiscard]] Decoded<ItemKey> decode_item_key(Reader& r);
void encode_patch_op(const PatchOp& op, Writer& w);
[[nodiscard]] Decoded<PatchOp> decode_patch_op(Reader& r);
void encode_patch_ops(const std::vector<PatchOp>& ops, Writer& w);  // a count, then the operations
[[nodiscard]] Decoded<std::vector<PatchOp>> decode_patch_ops(Reader& r);
void encode_patch(const Patch& patch, Writer& w);
[[nodiscard]] Decoded<Patch> decode_patch(Reader& r);

}  // namespace quarlo::net
