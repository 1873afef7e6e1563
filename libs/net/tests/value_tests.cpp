#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "hex.h"
#include "quarlo/net/value.h"

namespace quarlo::net {
namespace {

using test::hex;
using test::unhex;

std::string decode_text(const std::string& bytes_hex) {
  auto bytes = unhex(bytes_hex);
  Reader r(bytes);
  auto v = decode_value(r);
  return v ? hex(encode_value_bytes(*v)) : std::string(v.error().kind);
}

NetValue nested_lists(int depth, NetValue inner) {
  for (int i = 0; i < depth; ++i) inner = NetValue(NetList{std::move(inner)});
  return inner;
}

TEST(NetValue, EncodingsOfEachVariant) {
  struct Case {
    NetValue value;
    const char* want;
  } cases[] = {
      {NetValue(), "00"},
      {NetValue(false), "01"},
      {NetValue(true), "02"},
      {NetValue(-3), "03 05"},
      {NetValue(1.5), "04 00 00 00 00 00 00 f8 3f"},
      {NetValue("hi"), "05 02 68 69"},
      {NetValue(NetList{1, "a"}), "06 02 03 02 05 01 61"},
      {NetValue(NetMap{{"b", true}, {"a", NetValue()}}), "07 02 05 01 61 00 05 01 62 02"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(encode_value_bytes(c.value)), c.want);
    auto bytes = unhex(c.want);
    Reader r(bytes);
    auto back = decode_value(r);
    ASSERT_TRUE(back) << c.want;
    EXPECT_EQ(*back, c.value);
    EXPECT_TRUE(r.at_end());
  }
}

TEST(NetValue, DecoderRefusesBadInput) {
  struct Case {
    const char* bytes;
    const char* want;  // the re-encoded value, or the error kind
  } cases[] = {
      {"07 02 05 01 61 02 05 01 61 01", "07 01 05 01 61 01"},  // a repeated key: the later value wins
      {"07 02 05 01 62 02 05 01 61 01", "07 02 05 01 61 01 05 01 62 02"},  // keys sorted on decode
      {"07 02 05 01 61 06 00 05 01 61 05 01 78", "07 01 05 01 61 05 01 78"},  // a list, then a string
      {"07 02 05 01 61 05 01 78 05 01 61 06 00", "07 01 05 01 61 06 00"},  // a string, then a list
      {"08", "value tag"},
      {"06 05 03 02", "count exceeds message"},
      {"05 01 ff", "utf-8"},
      {"07 01 05 01", "truncated"},
      {"07 01 03 02 00", "map key"},  // keys are strings
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text(c.bytes), c.want) << c.bytes;
}

TEST(NetValue, NestingLimit) {
  EXPECT_TRUE(decode_text(hex(encode_value_bytes(nested_lists(32, NetValue())))).find("06") == 0);
  EXPECT_EQ(decode_text(hex(encode_value_bytes(nested_lists(33, NetValue())))), "value nests too deep");
  // An empty list at depth 32 reads nothing deeper.
  EXPECT_NE(decode_text(hex(encode_value_bytes(nested_lists(32, NetValue(NetList{}))))), "value nests too deep");
}

TEST(NetValue, EqualityFollowsIeee) {
  double nan = std::nan("");
  EXPECT_FALSE(NetValue(1) == NetValue(1.0));
  EXPECT_TRUE(NetValue(0.0) == NetValue(-0.0));
  NetValue a(nan);
  NetValue copy = a;
  EXPECT_FALSE(a == copy);
  EXPECT_TRUE(NetValue(NetMap{{"x", 1}}) == NetValue(NetMap{{"x", 1}}));
  EXPECT_FALSE(NetValue(NetList{1}) == NetValue(NetList{1, 2}));
}

// Text equality compares by length class (words, overlapping words or bytes): every length up to past
// the longest class, with one byte changed at each place in turn, and a byte with its high bit set.
TEST(NetValue, TextEqualityAtEveryLengthAndPlace) {
  for (size_t n = 0; n <= 40; ++n) {
    std::string a(n, 'k');
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<char>('a' + i % 26);
    EXPECT_TRUE(same_text(a, std::string(a))) << n;
    EXPECT_FALSE(same_text(a, a + "x")) << n;
    for (size_t i = 0; i < n; ++i) {
      for (char c : {'Z', '\xC3'}) {
        std::string b = a;
        b[i] = c;
        EXPECT_FALSE(same_text(a, b)) << n << " at " << i;
        EXPECT_FALSE(NetValue(a) == NetValue(b)) << n << " at " << i;
        EXPECT_FALSE((NetMap{{a, 1}}) == (NetMap{{b, 1}})) << n << " at " << i;
      }
    }
  }
}

// Freed record blocks are reused by later records of every size, on the thread that freed them; records
// built on one thread and dropped on another (which then ends) stay whole.
TEST(NetMap, RecordsBuiltFromReusedMemoryHoldOnlyTheirOwnEntries) {
  auto record = [](int n, int tag) {
    NetMap m;
    for (int i = n - 1; i >= 0; --i) m.set("k" + std::to_string(i), tag * 1000 + i);  // grows one by one
    return m;
  };
  auto holds = [](const NetMap& m, int n, int tag) {
    if (m.size() != static_cast<size_t>(n)) return false;
    for (int i = 0; i < n; ++i) {
      const NetValue* v = m.find("k" + std::to_string(i));
      if (!v || *v != NetValue(tag * 1000 + i)) return false;
    }
    return true;
  };
  std::vector<NetMap> kept;
  for (int round = 0; round < 3; ++round) {
    std::vector<NetMap> dropped;
    for (int n = 0; n <= 70; ++n) dropped.push_back(record(n, round)), kept.push_back(record(n, round + 10));
    dropped.clear();
    for (int n = 0; n <= 70; ++n) ASSERT_TRUE(holds(record(n, round + 20), n, round + 20)) << n;
  }
  for (size_t i = 0; i < kept.size(); ++i) ASSERT_TRUE(holds(kept[i], static_cast<int>(i % 71), static_cast<int>(i / 71) + 10));
  std::vector<NetMap> across;
  for (int n = 0; n <= 70; ++n) across.push_back(record(n, 7));
  std::thread([&] {
    std::vector<NetMap> mine = std::move(across);
    mine.clear();
    for (int n = 0; n <= 70; ++n) EXPECT_TRUE(holds(record(n, 8), n, 8)) << n;
  }).join();
  for (int n = 0; n <= 70; ++n) ASSERT_TRUE(holds(record(n, 9), n, 9)) << n;
}

// A record of one or two fields (a shown item's x and y, a flag) keeps room for those fields, not for
// four: what many small records cost grows with the fields they hold.
TEST(NetMap, SmallRecordsKeepRoomForTheirOwnFieldsOnly) {
  auto record = [](int n) {
    NetMap m;
    for (int i = 0; i < n; ++i) m.set("k" + std::to_string(i), 1.5);  // grows one by one
    return m;
  };
  EXPECT_LT(record(1).heap_bytes(), record(2).heap_bytes());
  EXPECT_LT(record(2).heap_bytes(), record(3).heap_bytes());
  EXPECT_LT(record(2).heap_bytes() * 3, record(4).heap_bytes() * 2);  // two fields cost well under two thirds of four
}

// Copies of a record share their entries until one changes; every way of changing one copy must leave
// the others as they were, including writes through references handed out before a copy was made.
TEST(NetMap, CopiesChangeIndependently) {
  const NetMap original{{"a", 1}, {"b", NetMap{{"inner", "x"}}}, {"c", 3}};
  const NetMap before = original;
  struct Case {
    const char* what;
    void (*change)(NetMap&);
  } cases[] = {
      {"set new", [](NetMap& m) { m.set("d", 4); }},
      {"set first", [](NetMap& m) { m.set("0", 0); }},
      {"replace", [](NetMap& m) { m.set("a", 9); }},
      {"erase", [](NetMap& m) { m.erase("b"); }},
      {"clear", [](NetMap& m) { m.clear(); }},
      {"fresh", [](NetMap& m) { m.fresh("a") = 5; }},
      {"find", [](NetMap& m) { *m.find("c") = 7; }},
      {"iterate", [](NetMap& m) { m.begin()->value = 8; }},
      {"nested", [](NetMap& m) { m.find("b")->as_map()->set("inner", "y"); }},
      {"reserve then set", [](NetMap& m) { m.reserve(40), m.set("e", 5); }},
  };
  for (const Case& c : cases) {
    NetMap copy = original;
    c.change(copy);
    EXPECT_EQ(original, before) << c.what;
    EXPECT_FALSE(copy == original) << c.what;
    NetMap second = copy;  // a copy of the changed map sees its changes
    EXPECT_EQ(second, copy) << c.what;
  }
  // A reference handed out before a copy writes into its own map only.
  NetMap m{{"a", 1}};
  NetValue& slot = m.fresh("b");
  NetMap copy = m;
  slot = 2;
  EXPECT_EQ(*m.find("b"), NetValue(2));
  EXPECT_TRUE(copy.find("b")->is_nil());
  NetMap grown;  // growth past the first block keeps order and values
  for (int i = 99; i >= 0; --i) grown.set(std::to_string(i), i);
  NetMap snapshot = grown;
  for (int i = 0; i < 100; i += 2) grown.erase(std::to_string(i));
  ASSERT_EQ(snapshot.size(), 100u);
  ASSERT_EQ(grown.size(), 50u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(*snapshot.find(std::to_string(i)), NetValue(i));
  EXPECT_TRUE(std::is_sorted(grown.begin(), grown.end(),
                             [](const NetEntry& a, const NetEntry& b) { return a.key < b.key; }));
}

TEST(NetValue, Accessors) {
  double inf = std::numeric_limits<double>::infinity();
  struct Case {
    NetValue value;
    std::optional<int64_t> integer;
  } cases[] = {
      {NetValue(3.0), 3},
      {NetValue(3.5), std::nullopt},
      {NetValue(1e16), std::nullopt},
      {NetValue(9e15), std::nullopt},
      {NetValue(8999999999999999.0), 8999999999999999},
      {NetValue(-0.0), 0},
      {NetValue(inf), std::nullopt},
      {NetValue(std::nan("")), std::nullopt},
      {NetValue("3"), std::nullopt},
      {NetValue(int64_t{-7}), -7},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.as_integer(), c.integer) << hex(encode_value_bytes(c.value));
  NetValue seven(7), half(0.5), text("s");
  EXPECT_EQ(NetValue::as_number(&seven), 7.0);
  EXPECT_EQ(NetValue::as_number(&half), 0.5);
  EXPECT_EQ(NetValue::as_number(&text), std::nullopt);
  EXPECT_EQ(NetValue::as_number(nullptr), std::nullopt);
  EXPECT_STREQ(value_type_name(NetValue(NetMap{})), "table");
  EXPECT_STREQ(value_type_name(NetValue(NetList{})), "list");
  EXPECT_STREQ(value_type_name(NetValue(2.5)), "number");
  EXPECT_EQ(*value_as_str(text), "s");
  EXPECT_EQ(value_as_str(seven), nullptr);
}

}  // namespace
}  // namespace quarlo::net
