#include <gtest/gtest.h>

#include "hex.h"
#include "quarlo/net/protocol.h"
#include "quarlo/net/wire.h"

namespace quarlo::net {
namespace {

using test::hex;
using test::unhex;

const char* const f15 = "00 00 00 00 00 00 f8 3f";  // 1.5
const char* const f05 = "00 00 00 00 00 00 e0 3f";  // 0.5

std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

TEST(Wire, EveryKindPinnedAndRoundTripped) {
  struct Case {
    WireMessage message;
    std::string want;
  } cases[] = {
      {wire::Hello{0x0102030405060708, "ab"}, "00 08 07 06 05 04 03 02 01 02 61 62"},
      {wire::Welcome{3, "r", 300, 1.5}, cat({"01 03 01 72 ac 02", f15})},
      {wire::Refuse{"no"}, "02 02 6e 6f"},
      {wire::PeerJoined{{2, "u", "n", "r"}}, "03 02 01 75 01 6e 01 72"},
      {wire::PeerLeft{4, "x"}, "04 04 01 78"},
      {wire::PatchMsg{{"t", 1, {PatchOp::reset()}}, true}, "05 01 74 01 01 00 01"},
      {wire::Call{7, "f", 1}, "06 07 01 66 03 02"},
      {wire::Reply{7, true, "a"}, "07 07 01 05 01 61"},
      {wire::Clock{5, 1.5, 0.5}, cat({"08 05", f15, f05})},
      {wire::Input{10, 9, 3, {NetMap{}, true}}, "09 0a 09 03 02 07 00 02"},
      {wire::Ack{128, 5}, "0a 80 01 05"},
      {wire::Snapshot{2, 1, 3, 0.5, -1, 2, {0xaa, 0xbb}}, cat({"0b 02 01 03", f05, "01 02 aa bb"})},
      {wire::Ping{1.5}, cat({"0c", f15})},
      {wire::Pong{0.5}, cat({"0d", f05})},
      {wire::Event{3, "e", NetValue()}, "0e 03 01 65 00"},
  };
  ASSERT_EQ(std::size(cases), std::variant_size_v<WireMessage>);
  for (const Case& c : cases) {
    auto bytes = encode_wire_message(c.message);
    EXPECT_EQ(hex(bytes), c.want);
    auto back = decode_wire_message(bytes);
    ASSERT_TRUE(back) << c.want << ": " << back.error().kind;
    EXPECT_TRUE(*back == c.message) << c.want;
    if (c.message.index() != 11) {  // every kind but Snapshot refuses a byte more
      bytes.push_back(0);
      EXPECT_STREQ(decode_wire_message(bytes).error().kind, "trailing bytes") << c.want;
    }
  }
}

TEST(Wire, DecoderErrors) {
  struct Case {
    std::string bytes;
    const char* kind;
  } cases[] = {
      {"", "truncated"},
      {"0f", "wire tag"},
      {"00 01 02 03", "truncated"},  // a Hello cut inside its 8-byte protocol
      {"09 01 00 00 09 00 00 00 00 00 00 00 00 00", "too many inputs"},
      {"09 01 00 00 09 00 00", "count exceeds message"},
      {cat({"0b 02 01 03", f05, "01 40"}), "snapshot part"},
      {"01 80 80 80 80 10 00 00 00 00 00 00 00 00 00 00", "u32 overflow"},
      {"04 80 80 80 80 10 00", "u32 overflow"},
      {"06 80 80 80 80 10 00 00", "u32 overflow"},
      {"07 80 80 80 80 10 01 00", "u32 overflow"},
      {"07 01 02 00", "bool"},
      {"02 01 ff", "utf-8"},
  };
  for (const Case& c : cases) {
    auto bytes = unhex(c.bytes);
    auto r = decode_wire_message(bytes);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_STREQ(r.error().kind, c.kind) << c.bytes;
  }
  auto eight = encode_wire_message(wire::Input{1, 0, 0, std::vector<NetValue>(8)});
  EXPECT_TRUE(decode_wire_message(eight));
  auto bare = encode_wire_message(wire::Snapshot{9, 0, 0, 0, -5, 63, {}});
  auto snap = decode_wire_message(bare);
  ASSERT_TRUE(snap);
  EXPECT_EQ(std::get<wire::Snapshot>(*snap).lead, -5);
  EXPECT_EQ(std::get<wire::Snapshot>(*snap).part, 63u);
  EXPECT_TRUE(std::get<wire::Snapshot>(*snap).delta.empty());
}

uint64_t fnv1a(std::initializer_list<uint8_t> bytes) {
  uint64_t h = kFnvOffset;
  for (uint8_t b : bytes) h = (h ^ b) * kFnvPrime;
  return h;
}

TEST(Protocol, BuildAndProtocolHashes) {
  SchemaSet none;
  EXPECT_EQ(build_hash(none, {}), fnv1a({0xFF}));
  std::vector<std::string> ab{"rpc:a", "rpc:b", "table:t"}, ba{"table:t", "rpc:b", "rpc:a"}, ac{"rpc:a", "rpc:c", "table:t"};
  EXPECT_EQ(build_hash(none, ab), build_hash(none, ba));
  EXPECT_NE(build_hash(none, ab), build_hash(none, ac));
  // A table and an RPC swapping names hash differently.
  EXPECT_NE(build_hash(none, std::vector<std::string>{"table:buy", "rpc:move"}),
            build_hash(none, std::vector<std::string>{"table:move", "rpc:buy"}));
  SchemaSet one;
  one.define(Schema{"S", {{"x", FieldType::integer(0, 9)}}});
  SchemaSet bound;
  bound.define(Schema{"S", {{"x", FieldType::integer(0, 10)}}});
  EXPECT_NE(build_hash(none, ab), build_hash(one, ab));
  EXPECT_NE(build_hash(one, ab), build_hash(bound, ab));

  EXPECT_NE(protocol_hash("pong", 0), protocol_hash("pong", 1));
  EXPECT_NE(protocol_hash("pong", 1), protocol_hash("ping", 1));
  uint64_t h = fnv1a_piece(fnv1a_piece(kFnvOffset, "0.3.0"), "pong");
  uint8_t le[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(protocol_hash("pong", 1), fnv1a_piece(h, le));
}

TEST(Protocol, BuildHashCoversEachTableBinding) {
  SchemaSet none;
  std::vector<std::string> names{"table:ships"};
  TableDecl base{"ships", "id", "owner", false, false, true, "Ship"};
  auto changed = [&](auto edit) {
    TableDecl t = base;
    edit(t);
    return build_hash(none, names, std::span(&t, 1));
  };
  uint64_t h = build_hash(none, names, std::span(&base, 1));
  EXPECT_EQ(h, changed([](TableDecl&) {}));
  EXPECT_NE(h, build_hash(none, names));
  EXPECT_NE(h, changed([](TableDecl& t) { t.key = "uid"; }));
  EXPECT_NE(h, changed([](TableDecl& t) { t.schema = "Boat"; }));
  EXPECT_NE(h, changed([](TableDecl& t) { t.owner = ""; }));
  EXPECT_NE(h, changed([](TableDecl& t) { t.snapshot = false; }));
  EXPECT_NE(h, changed([](TableDecl& t) { t.owner_visible = true; }));
  EXPECT_NE(h, changed([](TableDecl& t) { t.owner_authority = true; }));
  EXPECT_NE(h, changed([](TableDecl& t) { t.predict = true; }));
  // Declaration order does not matter.
  TableDecl rocks{"rocks", "id", "", false, false, true, ""};
  TableDecl two[] = {base, rocks}, owt[] = {rocks, base};
  EXPECT_EQ(build_hash(none, names, two), build_hash(none, names, owt));
}

}  // namespace
}  // namespace quarlo::net
