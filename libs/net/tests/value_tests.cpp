#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
