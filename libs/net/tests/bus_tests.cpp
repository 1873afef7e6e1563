#include <gtest/gtest.h>

#include "hex.h"
#include "quarlo/net/bus.h"

namespace quarlo::net {
namespace {

using test::hex;
using test::unhex;

const std::string f0 = "00 00 00 00 00 00 00 00";
const std::string f05 = "00 00 00 00 00 00 e0 3f";
const std::string f15 = "00 00 00 00 00 00 f8 3f";
const std::string f2 = "00 00 00 00 00 00 00 40";
const std::string u64_1 = "01 00 00 00 00 00 00 00";

std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

struct BusCase {
  std::variant<NetCommand, NetNotice> record;
  std::string want;
};

std::vector<BusCase> bus_cases() {
  using namespace command;
  Table one;
  one.items[ItemKey::one()] = {{"x", 1}};
  SimLaunch server{SimLaunch::Kind::Server, 1, 2, 3, 0, "", {}};
  SimLaunch client{SimLaunch::Kind::Client, 1, 0, 0, 7, "p1", {1.5, 0, 0, 0, 0}};
  return {
      {NetCommand(Launch{server}), cat({"00 00 01 02 00 00 00 00 00 00 00 03", f0, f0, f0, f0, f0})},
      {NetCommand(Launch{client}), cat({"00 01 01 07 02 70 31", f15, f0, f0, f0, f0})},
      {NetCommand(Start{1}), cat({"01", u64_1})},
      {NetCommand(Host{65535, 4, 1}), cat({"02 ff ff 03 04", u64_1})},
      {NetCommand(Join{"a:1", "", "r", "n", 1}), cat({"03 03 61 3a 31 00 01 72 01 6e", u64_1})},
      {NetCommand(Leave{}), "04"},
      {NetCommand(SchemaDef{Schema{"S", {{"x", FieldType::boolean()}}}}), "05 01 53 01 01 78 00"},
      {NetCommand(Replicate{TableDecl{"t", "id", "o", true, false, true, "S", true}}), "06 01 74 02 69 64 01 6f 01 00 01 01 53 01"},
      {NetCommand(Rpc{"buy", "Buy", 2.0}), cat({"07 03 62 75 79 03 42 75 79", f2})},
      {NetCommand(command::Patch{"t", {PatchOp::remove(ItemKey::of(2))}}), "08 01 74 01 02 01 04"},
      {NetCommand(Call{5, "f", 1, {CallTarget::Kind::Peer, 3}}), "09 05 01 66 03 02 02 03"},
      {NetCommand(Reply{2, 5, true, NetValue()}), "0a 02 05 01 00"},
      {NetCommand(Kick{3, "x"}), "0b 03 01 78"},
      {NetCommand(ServerClock{300, 1.5}), cat({"0c ac 02", f15})},
      {NetCommand(Conditions{{1.5, 0, 0, 0, 0}}), cat({"0d", f15, f0, f0, f0, f0})},
      {NetCommand(PersistData{true}), "0e 02"},
      {NetCommand(Input{10, {1, 2, 3}}), "0f 0a 03 03 02 03 04 03 06"},
      {NetCommand(Snapshot{1, 0.5, {{"t", one, {{2, {ItemKey::of(1)}}}, std::pair<std::string, std::string>("x", "y")}},
                           {{2, {0.5, 0.5, 1.5}}}}),
       cat({"10 01", f05, "01 01 74 01 01 00 01 01 78 03 02 00 01 02 01 01 02 01 78 01 79 01 02", f05, f05, f15})},
      {NetCommand(Snapshot{2, 0.5, {{"t", one, {}, {}, false, {ItemKey::of(4), ItemKey::of(9)}}}, {}}),
       cat({"10 02", f05, "01 01 74 00 01 00 01 01 78 03 02 02 01 08 01 12 00 00 00 00"})},
      {NetCommand(InputSchema{"In"}), "11 02 49 6e"},
      {NetCommand(Event{"boom", "a", {CallTarget::Kind::All, 0}, 7}), "12 04 62 6f 6f 6d 05 01 61 01 07"},
      {NetCommand(SnapshotBandwidth{1000}), "13 e8 07"},
      {NetNotice(notice::Session{NetRole::Host, 1, "r", ""}), "00 02 01 01 72 00"},
      {NetNotice(notice::PeerJoined{{1, "local", "local", ""}}), "01 01 05 6c 6f 63 61 6c 05 6c 6f 63 61 6c 00"},
      {NetNotice(notice::PeerLeft{2, "left"}), "02 02 04 6c 65 66 74"},
      {NetNotice(notice::Patch{0, {"t", 5, {PatchOp::reset()}}}), "03 00 01 74 05 01 00"},
      {NetNotice(notice::Call{2, 3, "f", NetValue()}), "04 02 03 01 66 00"},
      {NetNotice(notice::Reply{3, false, "no"}), "05 03 00 05 02 6e 6f"},
      {NetNotice(notice::Clock{120, 2.0, 0.5}), cat({"06 78", f2, f05})},
      {NetNotice(notice::Stats{1, 0.5, 0, 0, 0, 0, 4}), cat({"07 01", f05, f0, f0, f0, f0, "04"})},
      {NetNotice(notice::PersistRequest{}), "08"},
      {NetNotice(notice::Restore{NetMap{{"a", 1}}}), "09 07 01 05 01 61 03 02"},
      {NetNotice(notice::PeerInputs{2, 10, {true}}), "0a 02 0a 01 02"},
      {NetNotice(notice::Snapshot{4, 0.5, -1, 0.5, 40, true, {{"a", ItemChanges{}}}}), cat({"0b 04", f05, "01", f05, "28 01 01 01 61 00 00"})},
      {NetNotice(notice::Snapshot{4, 0.5, -1, 0.5, 40, false, {{"a", ItemChanges{{{ItemKey::of(3), 2, NetMap{{"x", 1}}}}, {ItemKey::of(5)}}}}}),
       cat({"0b 04", f05, "01", f05, "28 00 01 01 61 01 01 06 02 01 01 78 03 02 01 01 0a"})},
      {NetNotice(notice::Event{7, "e", 1}), "0c 07 01 65 03 02"},
  };
}

class BusKinds : public testing::TestWithParam<BusCase> {};

TEST_P(BusKinds, PinnedBytesAndRoundTrip) {
  const BusCase& c = GetParam();
  Writer w;
  if (auto* command = std::get_if<NetCommand>(&c.record)) {
    encode_net_command(*command, w);
    auto bytes = w.take_bytes();
    EXPECT_EQ(hex(bytes), c.want);
    Reader r(bytes);
    auto back = decode_net_command(r);
    ASSERT_TRUE(back) << back.error().kind;
    EXPECT_TRUE(*back == *command);
    EXPECT_TRUE(r.at_end());
  } else {
    const NetNotice& notice = std::get<NetNotice>(c.record);
    encode_net_notice(notice, w);
    auto bytes = w.take_bytes();
    EXPECT_EQ(hex(bytes), c.want);
    Reader r(bytes);
    auto back = decode_net_notice(r);
    ASSERT_TRUE(back) << back.error().kind;
    EXPECT_TRUE(*back == notice);
    EXPECT_TRUE(r.at_end());
  }
}

INSTANTIATE_TEST_SUITE_P(All, BusKinds, testing::ValuesIn(bus_cases()), [](const auto& info) {
  const auto& rec = info.param.record;
  bool is_command = std::holds_alternative<NetCommand>(rec);
  size_t index = is_command ? std::get<NetCommand>(rec).index() : std::get<NetNotice>(rec).index();
  return std::string(is_command ? "command_" : "notice_") + std::to_string(index) + "_" + std::to_string(info.index);
});

TEST(Bus, EveryKindHasACase) {
  std::set<size_t> commands, notices;
  for (const BusCase& c : bus_cases()) {
    if (auto* command = std::get_if<NetCommand>(&c.record)) {
      commands.insert(command->index());
    } else {
      notices.insert(std::get<NetNotice>(c.record).index());
    }
  }
  EXPECT_EQ(commands.size(), std::variant_size_v<NetCommand>);
  EXPECT_EQ(notices.size(), std::variant_size_v<NetNotice>);
}

TEST(Bus, Roles) {
  const char* names[] = {"offline", "server", "host", "connecting", "client"};
  for (uint8_t b = 0; b < 5; ++b) {
    NetRole role = *role_from_byte(b);
    EXPECT_EQ(role_byte(role), b);
    EXPECT_STREQ(role_name(role), names[b]);
    EXPECT_EQ(role_is_authority(role), b < 3);
  }
  EXPECT_STREQ(role_from_byte(5).error().kind, "role");
}

std::string header(uint16_t version, uint32_t endpoint, uint32_t count) {
  BatchHeader h = BatchHeader::make(endpoint, count);
  h.version = version;
  auto b = h.bytes();
  return hex(std::vector<uint8_t>(b.begin(), b.end()));
}

TEST(Bus, NetOutHeaderAndBatchErrors) {
  EXPECT_EQ(header(1, 2, 3), "01 00 00 00 02 00 00 00 03 00 00 00");
  struct Case {
    std::string payload;
    std::string want;  // error text, or the number of commands read
  } cases[] = {
      {"01 00 00 00 00 00 00 00 00 00 00", "net.out: shorter than its header"},
      {header(1, 0, 0), "net.out: malformed message: truncated"},
      {header(1, 0, 0) + " 00", "0 commands"},
      {header(2, 0, 0) + " 00", "net.out: batch version 2 (this build reads 1)"},
      {"01 00 ff ff 00 00 00 00 05 00 00 00 02 04 04", "2 commands"},  // reserved and count ignored
      {header(1, 0, 1) + " 01 14", "net.out: malformed message: command tag"},
      {header(1, 0, 2) + " 02 04 14", "net.out: malformed message: command tag"},  // nothing before it runs
      {header(1, 0, 1) + " 01 04 ff ff", "1 commands"},  // trailing bytes ignored
      {header(1, 0, 1) + " 01 02 80 80 04 00 " + u64_1, "net.out: malformed message: port"},
      {header(1, 0, 1) + " 01 00 02", "net.out: malformed message: launch"},
      {header(1, 0, 1) + " 01 09 01 01 66 00 03", "net.out: malformed message: target"},
      {header(1, 0, 1) + " 01 09 80 80 80 80 10 01 66 00 00", "net.out: malformed message: u32 overflow"},
      {header(1, 0, 1) + " 05 04", "net.out: malformed message: count exceeds message"},
  };
  for (const Case& c : cases) {
    auto bytes = unhex(c.payload);
    auto r = decode_net_out(bytes);
    EXPECT_EQ(r ? std::to_string(r->commands.size()) + " commands" : r.error(), c.want) << c.payload;
  }
  std::vector<NetCommand> commands{command::Leave{}, command::Start{9}};
  auto payload = encode_net_out(7, commands);
  EXPECT_EQ(hex(payload).substr(0, 35), header(1, 7, 2));
  auto back = decode_net_out(payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->endpoint, 7u);
  EXPECT_TRUE(back->commands == commands);
}

TEST(Bus, NetInReaderAndNoticeRules) {
  std::vector<NetNotice> notices{notice::PersistRequest{}, notice::Clock{1, 0}};
  auto payload = encode_net_in(3, notices);
  auto back = decode_net_in(payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->endpoint, 3u);
  EXPECT_TRUE(back->notices == notices);
  auto text = [](const std::string& h) {
    auto bytes = unhex(h);
    auto r = decode_net_in(bytes);
    return r ? std::string("ok") : r.error().log_text();
  };
  EXPECT_EQ(text("01 00"), "");
  EXPECT_EQ(text(header(3, 0, 0) + " 00"), "[net] net.in batch version 3 ignored");
  EXPECT_EQ(text(header(1, 0, 1) + " 01 0d"), "[net] net.in: malformed message: notice tag");
  EXPECT_EQ(text(header(1, 0, 1) + " 01 00 05 00 00 00"), "[net] net.in: malformed message: role");

  // Snapshot tables arrive as b, then a; the reader lists a first, and a repeated name replaces.
  auto tables = unhex("0b 00 " + f0 + " 00 " + f0 + " 00 00 03 01 62 00 00 01 61 00 00 01 62 01 00 00 00 00");
  Reader r(tables);
  auto snap = decode_net_notice(r);
  ASSERT_TRUE(snap);
  const auto& got = std::get<notice::Snapshot>(*snap).tables;
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.begin()->first, "a");
  EXPECT_EQ(got.at("b").written.size(), 1u);

  // An empty x name means no position pair, whatever the y name.
  auto cmd = unhex("10 00 " + f0 + " 01 01 74 01 00 00 00 00 03 79 79 79 00");
  Reader cr(cmd);
  auto s = decode_net_command(cr);
  ASSERT_TRUE(s);
  EXPECT_FALSE(std::get<command::Snapshot>(*s).tables[0].position);
}

}  // namespace
}  // namespace quarlo::net
