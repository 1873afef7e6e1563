#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "hex.h"
#include "quarlo/net/table.h"

namespace quarlo::net {
namespace {

using test::hex;
using test::hex_of;
using test::unhex;

template <class T, class Enc>
std::string encoded(const T& v, Enc enc) {
  Writer w;
  enc(v, w);
  return hex(w.take_bytes());
}

Table table_of(std::initializer_list<std::pair<ItemKey, NetMap>> items) {
  Table t;
  for (const auto& [k, f] : items) t.items[k] = f;
  return t;
}

TEST(Patch, KeyAndOperationEncodings) {
  EXPECT_EQ(encoded(ItemKey::one(), encode_item_key), "00");
  EXPECT_EQ(encoded(ItemKey::of(-1), encode_item_key), "01 01");
  EXPECT_EQ(encoded(ItemKey::of(300), encode_item_key), "01 d8 04");
  EXPECT_EQ(encoded(ItemKey::of("red"), encode_item_key), "02 03 72 65 64");
  Patch p{"paddles", 5, {PatchOp::remove(ItemKey::of(2))}};
  EXPECT_EQ(encoded(p, encode_patch), "07 " + hex_of("paddles") + " 05 01 02 01 04");
  PatchOp up = PatchOp::upsert(ItemKey::of("left"), {{"y", 1.5}, {"owner", 1}});  // pair order kept
  const char* up_hex = "01 02 04 6c 65 66 74 02 01 79 04 00 00 00 00 00 00 f8 3f 05 6f 77 6e 65 72 03 02";
  EXPECT_EQ(encoded(up, encode_patch_op), up_hex);
  Patch whole{"t", UINT64_MAX, {PatchOp::reset(), up, PatchOp::remove(ItemKey::one())}};
  Writer w;
  encode_patch(whole, w);
  auto bytes = w.take_bytes();
  Reader r(bytes);
  EXPECT_EQ(*decode_patch(r), whole);
  EXPECT_TRUE(r.at_end());
}

TEST(Patch, DecoderErrors) {
  struct Case {
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"03", "op tag"},
      {"02 03", "item key tag"},
      {"01 00 01 01 78", "truncated"},
  };
  for (const Case& c : cases) {
    auto bytes = unhex(c.bytes);
    Reader r(bytes);
    EXPECT_STREQ(decode_patch_op(r).error().kind, c.kind) << c.bytes;
  }
  auto bytes = unhex("01 74 00 09 00");  // nine operations announced, one byte left
  Reader r(bytes);
  EXPECT_STREQ(decode_patch(r).error().kind, "count exceeds message");
  auto repeated = unhex("01 00 02 01 78 03 02 01 78 03 04");  // repeated names stay as they arrive
  Reader rr(repeated);
  EXPECT_EQ(decode_patch_op(rr)->fields, (FieldPairs{{"x", 1}, {"x", 2}}));
}

TEST(Patch, KeyOrderAndKeysFromValues) {
  std::vector<ItemKey> keys{ItemKey::of("a"), ItemKey::of(5), ItemKey::one(), ItemKey::of(-7)};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<ItemKey>{ItemKey::one(), ItemKey::of(-7), ItemKey::of(5), ItemKey::of("a")}));
  EXPECT_EQ(ItemKey::from_value(4.0), ItemKey::of(4));
  EXPECT_EQ(ItemKey::from_value(4.5), std::nullopt);
  EXPECT_EQ(ItemKey::from_value(true), std::nullopt);
  EXPECT_EQ(ItemKey::from_value(NetValue()), std::nullopt);
  EXPECT_EQ(ItemKey::from_value("7"), ItemKey::of("7"));
}

TEST(Table, ApplyCollectAndDiff) {
  Table t;
  std::vector<PatchOp> up{PatchOp::upsert(ItemKey::of(4), {{"x", 1}, {"y", NetValue()}})};
  t.apply(up);
  EXPECT_EQ(t, table_of({{ItemKey::of(4), {{"x", 1}}}}));
  Table u = table_of({{ItemKey::of(4), {{"x", 0}, {"y", 2}, {"z", 3}}}});
  u.apply(up);
  EXPECT_EQ(u, table_of({{ItemKey::of(4), {{"x", 1}, {"z", 3}}}}));
  u.apply({PatchOp::remove(ItemKey::of(9))});
  EXPECT_EQ(u.items.size(), 1u);
  u.apply({PatchOp::reset()});
  EXPECT_TRUE(u.items.empty());

  EXPECT_EQ(Table().collect_items([](const ItemKey&) { return true; }), std::vector<PatchOp>{PatchOp::reset()});
  Table two = table_of({{ItemKey::of(1), {{"b", 2}, {"a", 1}}}, {ItemKey::of(2), {}}});
  EXPECT_EQ(two.collect_items([](const ItemKey&) { return false; }), std::vector<PatchOp>{PatchOp::reset()});
  EXPECT_EQ(two.collect_items([](const ItemKey& k) { return k == ItemKey::of(1); }),
            (std::vector<PatchOp>{PatchOp::reset(), PatchOp::upsert(ItemKey::of(1), {{"a", 1}, {"b", 2}})}));

  Table from = table_of({{ItemKey::of(1), {{"x", 1}, {"y", 2}}}, {ItemKey::of(2), {{"x", 5}}}});
  Table to = table_of({{ItemKey::of(1), {{"x", 1}, {"y", 3}, {"z", true}}}, {ItemKey::of(3), {}}});
  EXPECT_EQ(Table::diff(from, to), (std::vector<PatchOp>{PatchOp::remove(ItemKey::of(2)),
                                                         PatchOp::upsert(ItemKey::of(1), {{"y", 3}, {"z", true}}),
                                                         PatchOp::upsert(ItemKey::of(3), {})}));
  EXPECT_EQ(Table::diff(table_of({{ItemKey::one(), {{"a", 1}, {"b", 2}}}}), table_of({{ItemKey::one(), {{"a", 1}}}})),
            (std::vector<PatchOp>{PatchOp::upsert(ItemKey::one(), {{"b", NetValue()}})}));
  EXPECT_TRUE(Table::diff(to, to).empty());
}

// Random tables over a few keys, fields and values; fixed seed.
Table random_table(std::mt19937& rng) {
  const NetValue values[] = {1, 2, 2.5, "s", true, NetValue(NetList{1}), NetValue(NetMap{{"k", 0}})};
  const char* names[] = {"a", "b", "c", "d"};
  Table t;
  int items = rng() % 6;
  for (int i = 0; i < items; ++i) {
    ItemKey key = rng() % 3 == 0 ? ItemKey::of(std::string(1, char('p' + rng() % 4))) : ItemKey::of(int64_t(rng() % 8));
    NetMap fields;
    for (const char* n : names) {
      if (rng() % 2) fields.set(n, values[rng() % std::size(values)]);
    }
    t.items[key] = fields;
  }
  return t;
}

TEST(Table, ApplyOfDiffGivesTheNewTable) {
  std::mt19937 rng(43);
  for (int i = 0; i < 500; ++i) {
    Table from = random_table(rng), to = random_table(rng);
    Table got = from;
    got.apply(Table::diff(from, to));
    ASSERT_EQ(got, to) << "case " << i;
  }
}

// The table's item map against a std::map model: every operation, keys of all three kinds added in and
// out of order, after each step the same items in the same order.
TEST(ItemMap, BehavesAsAnOrderedMap) {
  std::mt19937 rng(45);
  auto random_key = [&] {
    switch (rng() % 5) {
      case 0: return ItemKey::one();
      case 1: return ItemKey::of(std::string(1, static_cast<char>('a' + rng() % 6)));
      default: return ItemKey::of(static_cast<int64_t>(rng() % 24) - 8);
    }
  };
  ItemMap map;
  std::map<ItemKey, NetMap> model;
  for (int step = 0; step < 4000; ++step) {
    ItemKey key = random_key();
    NetMap fields{{"n", step}};
    switch (rng() % 6) {
      case 0: map[key] = fields, model[key] = fields; break;
      case 1: {
        bool added = map.try_emplace(key, fields).second;
        ASSERT_EQ(added, model.try_emplace(key, fields).second);
        break;
      }
      case 2: {
        bool added = map.insert_or_assign(key, fields).second;
        ASSERT_EQ(added, model.insert_or_assign(key, fields).second);
        break;
      }
      case 3: ASSERT_EQ(map.erase(key), model.erase(key)); break;
      case 4: {
        auto it = map.find(key);
        auto mit = model.find(key);
        ASSERT_EQ(it == map.end(), mit == model.end());
        if (mit != model.end()) {
          ASSERT_EQ(it->second, mit->second);
          map.erase(it), model.erase(mit);
        }
        break;
      }
      case 5: ASSERT_EQ(map.contains(key), model.contains(key)); break;
    }
    if (step % 1000 == 999) map.clear(), model.clear();
    ASSERT_EQ(map.size(), model.size());
    ASSERT_TRUE(std::equal(map.begin(), map.end(), model.begin(), model.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
        << "step " << step;
  }
}

}  // namespace
}  // namespace quarlo::net
