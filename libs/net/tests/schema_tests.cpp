#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hex.h"
#include "quarlo/net/schema.h"

namespace quarlo::net {
namespace {

using test::hex;
using test::hex_of;
using test::unhex;

std::string type_hex(const FieldType& t) {
  Writer w;
  encode_field_type(t, w);
  return hex(w.take_bytes());
}

FieldType nested_list_type(int depth) {
  FieldType t = FieldType::boolean();
  for (int i = 0; i < depth; ++i) t = FieldType::list(std::move(t), 1);
  return t;
}

Schema buy_schema() {
  return Schema{"Buy", {{"qty", FieldType::integer(1, 1000)}, {"item", FieldType::enumeration({"log", "ore"})}}};
}

TEST(Schema, FieldTypeEncodings) {
  struct Case {
    FieldType type;
    std::string want;
  } cases[] = {
      {FieldType::boolean(), "00"},
      {FieldType::integer(1, 1000), "01 02 d0 0f"},
      {FieldType::number(0, 540, 0.01), "02 00 00 00 00 00 00 00 00 00 00 00 00 00 e0 80 40 7b 14 ae 47 e1 7a 84 3f"},
      {FieldType::string(64), "03 40"},
      {FieldType::enumeration({"left", "right"}), "04 02 04 6c 65 66 74 05 72 69 67 68 74"},
      {FieldType::list(FieldType::boolean(), 8), "05 08 00"},
      {FieldType::ref("Paddle"), "06 06 " + hex_of("Paddle")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type_hex(c.type), c.want);
    auto bytes = unhex(c.want);
    Reader r(bytes);
    EXPECT_EQ(*decode_field_type(r), c.type);
  }
  auto deep = unhex(type_hex(nested_list_type(16)));
  Reader ok(deep);
  EXPECT_TRUE(decode_field_type(ok));
  auto deeper = unhex(type_hex(nested_list_type(17)));
  Reader too(deeper);
  EXPECT_STREQ(decode_field_type(too).error().kind, "type nests too deep");
  auto tag = unhex("07");
  Reader bad(tag);
  EXPECT_STREQ(decode_field_type(bad).error().kind, "type tag");
  auto wide = unhex("03 80 80 80 80 10");
  Reader big(wide);
  EXPECT_STREQ(decode_field_type(big).error().kind, "u32 overflow");
}

TEST(Schema, SchemaAndSetEncodings) {
  Writer w;
  encode_schema(buy_schema(), w);
  auto bytes = w.take_bytes();
  // Fields in name order: item before qty.
  EXPECT_EQ(hex(bytes), "03 " + hex_of("Buy") + " 02 04 " + hex_of("item") + " 04 02 03 " + hex_of("log") + " 03 " +
                            hex_of("ore") + " 03 " + hex_of("qty") + " 01 02 d0 0f");
  Reader r(bytes);
  EXPECT_EQ(*decode_schema(r), buy_schema());
  SchemaSet set;
  EXPECT_TRUE(encode_schema_set(set).empty());
  set.define(Schema{"Buy", {{"a", FieldType::boolean()}}});
  set.define(buy_schema());
  set.define(Schema{"Aim", {}});
  EXPECT_EQ(hex(encode_schema_set(set)), "03 " + hex_of("Aim") + " 00 " + hex(bytes));
}

TEST(Schema, CheckMessagesAndPaths) {
  SchemaSet set;
  set.define(buy_schema());
  set.define(Schema{"Path", {{"steps", FieldType::list(FieldType::integer(0, 5), 8)},
                             {"speed", FieldType::number(0, 5, 0.5)},
                             {"name", FieldType::string(3)},
                             {"on", FieldType::boolean()}}});
  NetValue good_path(NetMap{{"steps", NetList{1, 2}}, {"speed", 1}, {"name", "abc"}, {"on", false}});
  auto with = [](NetValue v, const char* key, NetValue x) {
    v.as_map()->set(key, std::move(x));
    return v;
  };
  double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* schema;
    NetValue value;
    const char* want;  // "" for a pass
  } cases[] = {
      {"Buy", NetMap{{"item", "ore"}, {"qty", 3}}, ""},
      {"Buy", NetMap{{"item", "ore"}, {"qty", 3.0}}, ""},
      {"Buy", NetMap{{"item", "ore"}, {"qty", 0}}, "Buy.qty expected 1..1000, got 0"},
      {"Buy", NetMap{{"item", "ore"}, {"qty", 1.5}}, "Buy.qty expected integer, got number 1.5"},
      {"Buy", NetMap{{"item", "gem"}, {"qty", 1}}, "Buy.item expected one of log, ore, got \"gem\""},
      {"Buy", NetMap{{"qty", 1}}, "Buy.item expected string, got nil"},
      {"Buy", NetMap{{"item", 5}, {"price", 1}}, "Buy has unknown field \"price\""},
      {"Buy", NetList{1}, "Buy expected a Buy record, got list"},
      {"Buy", NetList{}, "Buy.item expected string, got nil"},
      {"Move", NetMap{}, "Move refers to unknown schema \"Move\""},
      {"Path", good_path, ""},
      {"Path", with(good_path, "steps", NetMap{}), ""},
      {"Path", with(good_path, "steps", NetList(9, 1)), "Path.steps has 9 items, more than 8"},
      {"Path", with(good_path, "steps", NetList{1, 2, 7}), "Path.steps[3] expected 0..5, got 7"},
      {"Path", with(good_path, "steps", "x"), "Path.steps expected list, got string"},
      {"Path", with(good_path, "speed", inf), "Path.speed expected a finite number, got inf"},
      {"Path", with(good_path, "speed", std::nan("")), "Path.speed expected a finite number, got NaN"},
      {"Path", with(good_path, "speed", 7), "Path.speed expected 0..5, got 7"},
      {"Path", with(good_path, "speed", 5.5), "Path.speed expected 0..5, got 5.5"},
      {"Path", with(good_path, "speed", true), "Path.speed expected number, got boolean"},
      {"Path", with(good_path, "name", "abcd"), "Path.name is 4 bytes long, more than 3"},
      {"Path", with(good_path, "name", 1), "Path.name expected string, got integer"},
      {"Path", with(good_path, "on", 1), "Path.on expected boolean, got integer"},
  };
  for (const Case& c : cases) {
    auto r = set.check(c.schema, c.value);
    EXPECT_EQ(r ? std::string() : r.error().text(), c.want) << c.want;
  }
}

// A chain of records, each holding the next under `next`, `levels` records deep.
NetValue chain(int levels) {
  NetValue v(NetMap{});
  for (int i = 1; i < levels; ++i) v = NetValue(NetMap{{"next", v}});
  return v;
}

TEST(Schema, ReferenceDepth) {
  SchemaSet set;
  // Node refers to itself through an optional-looking field; the leaf record ends the chain at Leaf.
  for (int i = 0; i < 20; ++i) {
    std::string name = "L" + std::to_string(i);
    set.define(Schema{name, {{"next", FieldType::ref("L" + std::to_string(i + 1))}}});
  }
  set.define(Schema{"L16", {}});
  EXPECT_TRUE(set.check("L0", chain(17)));  // 16 nested references
  set.define(Schema{"L16", {{"next", FieldType::ref("L17")}}});
  set.define(Schema{"L17", {}});
  auto deep = set.check("L0", chain(18));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "nests too deep");
  // A self-referring schema ends when the data ends.
  set.define(Schema{"Self", {{"next", FieldType::ref("Self")}}});
  EXPECT_EQ(set.check("Self", chain(2)).error().text(), "Self.next.next expected a Self record, got nil");
}

}  // namespace
}  // namespace quarlo::net
