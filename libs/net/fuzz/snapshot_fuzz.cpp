// snapshot_fuzz.cpp: libFuzzer target of the snapshot decoder against a fixed base and layout. A
// decoded state encodes against that base to a body that decodes again.
#include <cstdint>
#include <span>

#include "quarlo/core/check.h"
#include "quarlo/net/snapshot.h"

namespace {

using namespace quarlo::net;

const LayoutMap& layouts() {
  static const LayoutMap map = [] {
    Schema ship{"Ship",
                {{"a", FieldType::boolean()},
                 {"hp", FieldType::integer(0, 100)},
                 {"kind", FieldType::enumeration({"big", "small"})},
                 {"n", FieldType::list(FieldType::integer(0, 9), 4)},
                 {"name", FieldType::string(16)},
                 {"pos", FieldType::ref("Pos")},
                 {"x", FieldType::number(0, 100, 0.25)}}};
    return LayoutMap{{"ships", SnapshotLayout::from_schema(ship)}};
  }();
  return map;
}

const SnapshotState& base() {
  static const SnapshotState state = [] {
    SnapshotState s;
    s["ships"].items[ItemKey::of(1)] = {{"hp", 7}, {"x", 1.5}, {"kind", "big"}};
    s["ships"].items[ItemKey::of("b")] = {{"free", NetList{1, "a"}}};
    s["rocks"].items[ItemKey::one()] = {{"r", 2.0}};
    return s;
  }();
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool with_base = size > 0 && (data[0] & 1);
  std::span<const uint8_t> body(data + (size > 0), size - (size > 0));
  const SnapshotState* b = with_base ? &base() : nullptr;
  auto state = decode_snapshot(b, body, layouts());
  if (!state) return 0;
  auto bytes = encode_snapshot(b, *state, layouts());
  QUARLO_CHECK(decode_snapshot(b, bytes, layouts()).ok(), "an encoded snapshot decodes");
  for (const auto& [name, table] : *state) {
    for (const auto& [key, fields] : table.items) {
      QUARLO_CHECK(encoded_item_size(key, fields, nullptr, SnapshotLayout{}) > 0, "an item takes bytes");
    }
  }
  return 0;
}
