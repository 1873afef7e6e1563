#include <gtest/gtest.h>

#include <random>

#include "hex.h"
#include "quarlo/net/snapshot.h"

namespace quarlo::net {
namespace {

using test::hex;
using test::hex_of;
using test::unhex;

// Fields: a (bool), hp (int 0..100), kind (enum), n (list of int), x (num step 0.25 from 0).
Schema ship_schema() {
  return Schema{"Ship",
                {{"a", FieldType::boolean()},
                 {"hp", FieldType::integer(0, 100)},
                 {"kind", FieldType::enumeration({"big", "small"})},
                 {"n", FieldType::list(FieldType::integer(0, 9), 4)},
                 {"x", FieldType::number(0, 100, 0.25)}}};
}

LayoutMap ship_layouts() { return {{"ships", SnapshotLayout::from_schema(ship_schema())}}; }

SnapshotState one_ship(NetMap fields) {
  SnapshotState s;
  s["ships"].items[ItemKey::of(1)] = std::move(fields);
  return s;
}

std::string body_hex(const SnapshotState* base, const SnapshotState& current) {
  return hex(encode_snapshot(base, current, ship_layouts()));
}

SnapshotState decoded(const SnapshotState* base, const std::string& body) {
  auto bytes = unhex(body);
  auto s = decode_snapshot(base, bytes, ship_layouts());
  EXPECT_TRUE(s) << body << ": " << (s ? "" : s.error().kind);
  return s ? *s : SnapshotState{};
}

const char* decode_error(const SnapshotState* base, const std::string& body) {
  auto bytes = unhex(body);
  auto s = decode_snapshot(base, bytes, ship_layouts());
  return s ? "" : s.error().kind;
}

TEST(Snapshot, BodyLayouts) {
  SnapshotState empty_table;
  empty_table["t"];
  std::string ships = "05 " + hex_of("ships");
  struct Case {
    SnapshotState base;
    bool has_base;
    SnapshotState current;
    std::string want;
  } cases[] = {
      {{}, false, empty_table, "01 01 74 00 00"},
      {empty_table, true, empty_table, "00"},
      // Compact: x 1.5 is index 6 (bit 4), hp 7 (bit 1), kind small (bit 2), a (bit 0), n as a value (bit 3).
      {{}, false, one_ship({{"x", 1.5}}), "01 " + ships + " 00 01 01 02 10 0c 00"},
      {{}, false, one_ship({{"a", true}, {"hp", 7}, {"kind", "small"}, {"n", NetList{1}}}),
       "01 " + ships + " 00 01 01 02 0f 01 0e 01 06 01 03 02 00"},
      // Off the grid, a float in an int field and a name not in the enum travel by name.
      {{}, false, one_ship({{"x", 1.6}}), "01 " + ships + " 00 01 01 02 00 01 01 78 04 9a 99 99 99 99 99 f9 3f"},
      {{}, false, one_ship({{"hp", 3.0}}), "01 " + ships + " 00 01 01 02 00 01 02 68 70 04 00 00 00 00 00 00 08 40"},
      {{}, false, one_ship({{"kind", "mid"}}), "01 " + ships + " 00 01 01 02 00 01 04 " + hex_of("kind") + " 05 03 " + hex_of("mid")},
      // Against a base: only the changed field, and a removed field as an extra holding nil.
      {one_ship({{"hp", 7}, {"x", 1.5}, {"zz", 1}}), true, one_ship({{"hp", 8}, {"x", 1.5}}),
       "01 " + ships + " 00 01 01 02 02 10 01 02 7a 7a 00"},
      // A table gone since the base lists every key as removed.
      {one_ship({{"hp", 7}}), true, {}, "01 " + ships + " 01 01 02 00"},
  };
  for (const Case& c : cases) {
    const SnapshotState* base = c.has_base ? &c.base : nullptr;
    EXPECT_EQ(body_hex(base, c.current), c.want);
    SnapshotState back = decoded(base, c.want);
    SnapshotState expect = c.current;
    if (c.has_base) {  // a table dropped since the base decodes present and empty
      for (const auto& [name, t] : c.base) expect[name];
    }
    EXPECT_EQ(back, expect) << c.want;
  }
}

// A delta of chosen keys writes exactly them: an item equal to its base as an empty entry, a key
// removed that the base never had, a table of the base no key names left out; the decoder reports
// what it named and decodes to the state the encoder was given.
TEST(Snapshot, ChosenKeysTravelAndAreReported) {
  std::string ships = "05 " + hex_of("ships");
  SnapshotState base = one_ship({{"hp", 7}});
  base["quiet"].items[ItemKey::of(4)] = {{"v", 1}};
  SnapshotState sent = one_ship({{"hp", 7}});
  sent["quiet"] = base["quiet"];
  sent["ships"].items[ItemKey::of(2)] = {{"hp", 9}};
  DeltaKeys keys{{"ships", TableKeys{{ItemKey::of(1), ItemKey::of(2)}, {ItemKey::of(3)}}}};
  auto body = encode_snapshot_keys(&base, sent, keys, ship_layouts());
  EXPECT_EQ(hex(body), "01 " + ships + " 01 01 06 02 01 02 00 00 01 04 02 12 00");
  DeltaKeys named;
  auto back = decode_snapshot(&base, body, ship_layouts(), &named);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sent);
  EXPECT_EQ(named, keys);
  // Without a base every table is written, each named item whole.
  auto whole = encode_snapshot_keys(nullptr, sent, {{"ships", TableKeys{{ItemKey::of(2)}, {}}}}, ship_layouts());
  SnapshotState only_two;
  only_two["quiet"];
  only_two["ships"].items[ItemKey::of(2)] = {{"hp", 9}};
  EXPECT_EQ(decode_snapshot(nullptr, whole, ship_layouts()).value(), only_two);
}

// Decoded into its items alone, a delta gives each item it writes on its base item (a changed field
// over the fields it left), the tables it names, and nothing of the base it did not write.
TEST(Snapshot, ADeltaDecodesIntoTheItemsItWrites) {
  SnapshotState base = one_ship({{"hp", 7}, {"x", 1.5}});
  base["ships"].items[ItemKey::of(5)] = {{"hp", 1}};
  base["quiet"].items[ItemKey::of(4)] = {{"v", 1}};
  SnapshotState current = base;
  current["ships"].items[ItemKey::of(1)] = {{"hp", 8}, {"x", 1.5}};
  current["ships"].items[ItemKey::of(2)] = {{"hp", 9}};
  current["ships"].items.erase(ItemKey::of(5));
  auto body = encode_snapshot(&base, current, ship_layouts());
  DeltaKeys keys;
  auto items = decode_snapshot_items(&base, body, ship_layouts(), &keys);
  ASSERT_TRUE(items);
  SnapshotState want;
  want["ships"].items[ItemKey::of(1)] = {{"hp", 8}, {"x", 1.5}};
  want["ships"].items[ItemKey::of(2)] = {{"hp", 9}};
  EXPECT_EQ(*items, want);
  EXPECT_EQ(keys, (DeltaKeys{{"ships", TableKeys{{ItemKey::of(1), ItemKey::of(2)}, {ItemKey::of(5)}}}}));
  EXPECT_EQ(decode_snapshot(&base, body, ship_layouts()).value(), current);
}

TEST(Snapshot, AFieldHoldingNilDecodesAsRemoved) {
  SnapshotState s = one_ship({{"hp", NetValue()}, {"x", 1.5}});
  std::string body = body_hex(nullptr, s);
  EXPECT_EQ(body, "01 05 " + hex_of("ships") + " 00 01 01 02 10 0c 01 02 68 70 00");
  EXPECT_EQ(decoded(nullptr, body), one_ship({{"x", 1.5}}));
}

TEST(Snapshot, DecoderErrors) {
  std::string ships = "05 " + hex_of("ships");
  struct Case {
    std::string body;
    const char* kind;
  } cases[] = {
      {"01 " + ships + " 00 01 01 02 04 02 00", "enum index"},
      {"01 " + ships + " 00 01 01 02 20 00", "mask names a field the layout lacks"},
      {"01 01 74 00 01 01 02 01 00", "mask names a field the layout lacks"},  // a table without a layout
      {"00 00", "trailing bytes"},
      {"01 01 74 00 00 ff", "trailing bytes"},
      {"05 01 74", "count exceeds message"},
      {"01 " + ships + " 00 01 01 02 00 01 01 78 08", "value tag"},
      {"01 " + ships + " 01 09", "item key tag"},
      {"01 " + ships + " 00 01 01 02 01 07", "bool"},
  };
  for (const Case& c : cases) EXPECT_STREQ(decode_error(nullptr, c.body), c.kind) << c.body;
}

TEST(Snapshot, WideLayoutsSendFieldsFrom64ByName) {
  Schema wide{"Wide", {}};
  auto name = [](int i) { return std::string("f") + char('0' + i / 10) + char('0' + i % 10); };
  for (int i = 0; i < 70; ++i) wide.fields[name(i)] = FieldType::boolean();
  LayoutMap layouts{{"w", SnapshotLayout::from_schema(wide)}};
  SnapshotState s;
  s["w"].items[ItemKey::one()] = {{name(63), true}, {name(64), true}};
  auto body = encode_snapshot(nullptr, s, layouts);
  EXPECT_EQ(hex(body), "01 01 77 00 01 00 80 80 80 80 80 80 80 80 80 01 01 01 03 " + hex_of(name(64)) + " 02");
  auto back = decode_snapshot(nullptr, body, layouts);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(Snapshot, FullTableState) {
  Table t;
  t.items[ItemKey::of("b")] = {{"y", 2}, {"x", 1}};
  t.items[ItemKey::one()] = {};
  Writer w;
  encode_table_state(w, t);
  auto bytes = w.take_bytes();
  EXPECT_EQ(hex(bytes), "02 00 00 02 01 62 02 01 78 03 02 01 79 03 04");
  Reader r(bytes);
  EXPECT_EQ(*decode_table_state(r), t);
  auto repeated = unhex("02 01 02 01 01 78 03 02 01 02 01 01 79 03 04");  // key 1 twice: the later wins
  Reader rr(repeated);
  auto back = decode_table_state(rr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->items.size(), 1u);
  EXPECT_EQ(back->items.begin()->second, (NetMap{{"y", 2}}));
}

TEST(Snapshot, Quantisation) {
  SchemaSet schemas;
  schemas.define(ship_schema());
  EXPECT_EQ(quantize_num(1.5, 0, 0.25), 6);
  EXPECT_EQ(quantize_num(0.125, 0, 0.25), 1);  // halves away from zero
  EXPECT_EQ(quantize_num(-0.125, 0, 0.25), -1);
  EXPECT_EQ(quantize_num(1, 0, 0), std::nullopt);
  EXPECT_EQ(quantize_num(std::nan(""), 0, 1), std::nullopt);
  EXPECT_EQ(quantize_num(1e300, 0, 1), std::nullopt);
  FieldType num = FieldType::number(0, 100, 0.25);
  EXPECT_EQ(quantize_value(1.6, num, schemas), NetValue(1.5));
  EXPECT_EQ(quantize_value(2, num, schemas), NetValue(2.0));
  EXPECT_EQ(quantize_value("s", num, schemas), NetValue("s"));
  EXPECT_EQ(quantize_value(3.0, FieldType::integer(0, 9), schemas), NetValue(3));
  EXPECT_EQ(quantize_value(3.5, FieldType::integer(0, 9), schemas), NetValue(3.5));
  NetValue rec(NetMap{{"x", 1.6}, {"other", 1.6}});
  EXPECT_EQ(quantize_value(rec, FieldType::ref("Ship"), schemas), NetValue(NetMap{{"x", 1.5}, {"other", 1.6}}));
  EXPECT_EQ(quantize_value(rec, FieldType::ref("Missing"), schemas), rec);
  // Lists of lists are followed down to depth 7; a list met at depth 8 is left as it is.
  FieldType deep = num;
  NetValue nine(1.6);
  for (int i = 0; i < 9; ++i) deep = FieldType::list(std::move(deep), 1), nine = NetValue(NetList{nine});
  NetValue got = quantize_value(nine, deep, schemas);
  EXPECT_EQ(got, nine);
  FieldType eight = num;
  NetValue eight_deep(1.6), eight_want(1.5);
  for (int i = 0; i < 8; ++i) {
    eight = FieldType::list(std::move(eight), 1);
    eight_deep = NetValue(NetList{eight_deep});
    eight_want = NetValue(NetList{eight_want});
  }
  EXPECT_EQ(quantize_value(eight_deep, eight, schemas), eight_want);
  ItemFields item{{"x", 1.6}, {"hp", 4.0}, {"free", 1.6}};
  EXPECT_EQ(quantize_item(item, SnapshotLayout::from_schema(ship_schema()), schemas),
            (ItemFields{{"x", 1.5}, {"hp", 4}, {"free", 1.6}}));
}

TEST(Snapshot, HistoryKeepsThe32NewestInOrder) {
  SnapshotHistory h;
  for (uint64_t t = 1; t <= 33; ++t) h.insert(t, {});
  EXPECT_EQ(h.entries().size(), 32u);
  EXPECT_EQ(h.entries().front().first, 2u);
  EXPECT_EQ(h.get(1), nullptr);
  EXPECT_EQ(h.insert(20, one_ship({{"hp", 1}})), 32u);
  EXPECT_EQ(*h.get(20), one_ship({{"hp", 1}}));
  SnapshotHistory o;
  o.insert(9, {});
  o.insert(5, {});
  EXPECT_EQ(o.entries()[0].first, 5u);
  EXPECT_EQ(o.entries()[1].first, 9u);
  EXPECT_EQ(o.get(7), nullptr);
}

TEST(Snapshot, ItemSizeIsTheEncodedSize) {
  SnapshotLayout layout = SnapshotLayout::from_schema(ship_schema());
  ItemFields base{{"hp", 7}}, item{{"hp", 8}, {"x", 1.6}};
  Writer w;
  encode_item_delta(w, ItemKey::of(300), item, &base, layout);
  EXPECT_EQ(encoded_item_size(ItemKey::of(300), item, &base, layout), w.size());
  EXPECT_EQ(encoded_item_size(ItemKey::of(1), {}, nullptr, layout), 4u);  // key, empty mask, no extras
}

// Random states over two tables: values on and off each field type's compact form.
SnapshotState random_state(std::mt19937& rng) {
  const NetValue values[] = {true, 7, 3.0, 1.5, 1.6, "big", "mid", NetValue(NetList{1, 2}), NetValue(NetMap{{"k", 1}})};
  const char* names[] = {"a", "hp", "kind", "n", "x", "free"};
  SnapshotState s;
  for (const char* table : {"ships", "rocks"}) {
    if (rng() % 4 == 0) continue;
    Table& t = s[table];
    int items = rng() % 5;
    for (int i = 0; i < items; ++i) {
      NetMap fields;
      for (const char* n : names) {
        if (rng() % 2) fields.set(n, values[rng() % std::size(values)]);
      }
      t.items[ItemKey::of(int64_t(rng() % 6))] = fields;
    }
  }
  return s;
}

TEST(Snapshot, DecodeOfEncodeGivesTheState) {
  std::mt19937 rng(4343);
  LayoutMap layouts = ship_layouts();
  for (int i = 0; i < 500; ++i) {
    SnapshotState base = random_state(rng), current = random_state(rng);
    bool with_base = rng() % 4 != 0;
    auto body = encode_snapshot(with_base ? &base : nullptr, current, layouts);
    auto back = decode_snapshot(with_base ? &base : nullptr, body, layouts);
    ASSERT_TRUE(back) << back.error().kind;
    // An empty table equals an absent one against a base (left out, or decoded present and empty).
    auto drop_empty = [](SnapshotState s) {
      std::erase_if(s, [](const auto& e) { return e.second.items.empty(); });
      return s;
    };
    if (with_base) {
      ASSERT_EQ(drop_empty(*back), drop_empty(current)) << "case " << i << " " << hex(body);
    } else {
      ASSERT_EQ(*back, current) << "case " << i << " " << hex(body);
    }
  }
}

}  // namespace
}  // namespace quarlo::net
