// server_tests.cpp: the server over an in-process port, as an embedding program drives it: admission,
// patch permissions, call checks and rate buckets, pongs, held messages, and the Room launch.
#include <gtest/gtest.h>

#include <algorithm>

#include "net_harness.h"
#include "quarlo/log/log.h"
#include "server.h"

namespace quarlo::net_plugin {
namespace {

using net::ItemKey;
using net::NetValue;
using net::PatchOp;
namespace w = net::wire;

// The protocol that both the fixture's server and its hellos use unless a test gives another, so a
// plain join passes the protocol check.
constexpr uint64_t kProtocol = 0xabcdef;

// Plays the embedding program around one server. connect() and message() only queue entries in the
// port's inbox; nothing is handled until step(), and the answers then wait in the outbox until
// out() takes them.
struct PortServer {
  explicit PortServer(uint32_t max_peers = 4, bool local = false, uint64_t protocol = kProtocol)
      : server(port, "game", "main", max_peers, protocol) {
    // The local peer takes id 1 and one place in the room, so the first client to join gets id 2
    // with it and id 1 without it.
    if (local) server.with_local_peer("host");
    // Of the two RPCs only buy has a schema, which makes free the one that exists but that a
    // client may not call. Both have the same rate of 10.
    decl.registry.define_schema(net::Schema{"Buy", {{"qty", net::FieldType::integer(1, 10)}}});
    decl.registry.define_rpc("buy", "Buy", 10);
    decl.registry.define_rpc("free", "", 10);
    // The tables differ in their flags: a peer may write its own items in units, while secret
    // takes no peer writes and hides an item from peers that do not own it.
    declare_table(decl.tables, net::TableDecl{"units", "id", "owner", false, true, false, ""});
    declare_table(decl.tables, net::TableDecl{"secret", "id", "owner", true, false, false, ""});
  }
  void connect(uint64_t client, std::string user) { port->inbox.push_back(port_entry::Connected{client, user, ""}); }
  // The message goes in as encoded wire bytes, so the server's decoding runs as it would for a
  // real client.
  void message(uint64_t client, const net::WireMessage& m) {
    port->inbox.push_back(port_entry::Message{client, net::encode_wire_message(m)});
  }
  // Notices stay in the fixture's list between steps unless a test clears them, so a test that
  // looks at the first one clears the list beforehand.
  void step(double dt = 0.01) { server.update(dt, decl, notices); }
  // Wire messages the server put out for `client`, decoded, and forgotten.
  std::vector<net::WireMessage> out(uint64_t client) {
    std::vector<net::WireMessage> got;
    // Matching sends are decoded and erased in the same pass, so a second call returns just what
    // was put out since. Other clients' messages and Persist entries stay in the outbox.
    std::erase_if(port->outbox, [&](const PortSend& s) {
      if (s.peer != client || s.kind == PortSend::Kind::Persist) return false;
      auto m = net::decode_wire_message(s.bytes);
      EXPECT_TRUE(m);
      got.push_back(*m);
      return true;
    });
    return got;
  }
  // Returns the first refusal's reason, or nullopt when there is none. It drains the client's
  // messages through out(), so anything else that was waiting is gone afterwards.
  std::optional<std::string> refusal(uint64_t client) {
    for (auto& m : out(client))
      if (auto* r = std::get_if<w::Refuse>(&m)) return r->reason;
    return std::nullopt;
  }
  // Runs a whole admission in one step and returns the id from the Welcome. The rest of the
  // joiner's first messages are thrown away, while what other peers were sent about the join stays
  // in the outbox.
  uint32_t join(uint64_t client, std::string user, std::string name = "") {
    connect(client, user);
    message(client, w::Hello{kProtocol, name});
    step();
    for (auto& m : out(client))
      if (auto* wl = std::get_if<w::Welcome>(&m)) return wl->you;
    // Ids start at 1, so 0 can stand for a client that got no Welcome.
    return 0;
  }

  // Must stay above server: members are built in declaration order, and the server's constructor
  // is handed this port.
  std::shared_ptr<Port> port = std::make_shared<Port>();
  Server server;
  Declarations decl;
  Notices notices;
};

TEST(Admission, RefusalsInOrder) {
  struct Case {
    const char* name;
    uint32_t max_peers;
    bool local;
    uint64_t server_protocol, hello_protocol;
    const char* user;
    std::optional<std::string> want;
  };
  // Each row gives the server's setup, the hello and the expected reason, with nullopt for no
  // refusal. With max_peers 0 the limit counts as 1, the host already fills it, and ann finds the
  // room full.
  const Case cases[] = {
      {"protocol 0 admits any hello", 4, false, 0, 99, "ann", std::nullopt},
      {"another build", 4, false, kProtocol, 99, "ann", "server runs a different build of game"},
      {"a hello without a protocol", 4, false, kProtocol, 0, "ann", "server runs a different build of game"},
      {"the local peer fills a room of 1", 1, true, kProtocol, kProtocol, "ann", "room main is full"},
      {"max_peers 0 is 1", 0, true, kProtocol, kProtocol, "ann", "room main is full"},
      {"the host's own name", 4, true, kProtocol, kProtocol, "host", "user host is already connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortServer s(c.max_peers, c.local, c.server_protocol);
    s.connect(5, c.user);
    s.message(5, w::Hello{c.hello_protocol, ""});
    s.step();
    EXPECT_EQ(s.refusal(5), c.want);
  }
}

TEST(Admission, NewPeerGetsWelcomeThePeersAndEveryTableInOrder) {
  PortServer s(4, true);
  // Set before anyone joins, so the item can reach the peers only through the tables sent at their
  // join. This one patch is also why units has sequence number 1 below.
  s.server.patch_from_script("units", {PatchOp::upsert(ItemKey::of(1), {{"id", 1}, {"owner", 0}})}, s.decl.tables);
  ASSERT_EQ(s.join(10, "ann"), 2u);
  s.connect(11, "bob");
  s.message(11, w::Hello{kProtocol, ""});
  s.step();
  auto got = s.out(11);
  // One Welcome, three PeerJoined (the host, ann and bob himself) and one patch for each of the
  // two tables. The empty secret table is sent too, and comes before units although it was
  // declared after it.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(std::get<w::Welcome>(got[0]).you, 3u);
  EXPECT_EQ(std::get<w::PeerJoined>(got[1]).peer.id, 1u);  // the host
  EXPECT_EQ(std::get<w::PeerJoined>(got[2]).peer.id, 2u);
  EXPECT_EQ(std::get<w::PeerJoined>(got[3]).peer, (net::PeerInfo{3, "bob", "bob", "main"}));  // name falls back
  auto secret = std::get<w::PatchMsg>(got[4]);
  auto units = std::get<w::PatchMsg>(got[5]);
  EXPECT_EQ(secret.patch.table, "secret");
  // A reset, then the upsert of item 1.
  EXPECT_EQ(units.patch.ops.size(), 2u);
  EXPECT_EQ(units.patch.seq, 1u);
  EXPECT_TRUE(secret.more);  // the tables are one tick: its last patch says so
  EXPECT_FALSE(units.more);
  EXPECT_EQ(std::get<w::PeerJoined>(s.out(10).back()).peer.id, 3u);
  // A second Hello from an admitted peer (its game started again) asks for the room: a second after the
  // last one it comes as a join's does, each table emptied first, and no other peer hears of a join.
  s.message(11, w::Hello{kProtocol, "again"});
  // Only 0.01 s have passed since the join, so the second Hello gets no answer yet. It is kept,
  // not dropped: the 1.0 s step below answers it without another Hello.
  s.step();
  EXPECT_TRUE(s.out(11).empty());
  s.step(1.0);
  auto again = s.out(11);
  ASSERT_EQ(again.size(), 6u);
  EXPECT_EQ(std::get<w::Welcome>(again[0]).you, 3u);
  EXPECT_EQ(std::get<w::PeerJoined>(again[3]).peer.id, 3u);
  EXPECT_EQ(std::get<w::PatchMsg>(again[5]).patch.ops.front(), PatchOp::reset());
  EXPECT_TRUE(s.out(10).empty());
  // Ids keep counting after a departure.
  s.port->inbox.push_back(port_entry::Disconnected{10, "gone"});
  s.step();
  // The host is not counted in peers(): with ann gone only bob is left.
  EXPECT_EQ(s.server.peers().size(), 1u);
  // The new peer gets 4, not ann's freed id 2.
  EXPECT_EQ(s.join(12, "cid"), 4u);
}

TEST(Admission, FirstMessageMustBeAHelloAndARefusedClientIsForgotten) {
  PortServer s;
  s.connect(5, "ann");
  s.message(5, w::Ping{1});
  s.step();
  EXPECT_EQ(s.refusal(5), "expected a hello");
  // The refusal ended this client's admission, so even a correct Hello from it now gets no answer.
  s.message(5, w::Hello{kProtocol, ""});
  s.step();
  EXPECT_TRUE(s.out(5).empty());
  s.connect(6, "bob");
  // This client leaves in the same step it connected in, before any Hello. It never became a peer,
  // so the game is told neither of a join nor of a departure.
  s.port->inbox.push_back(port_entry::Disconnected{6, "gone"});
  s.step();
  EXPECT_TRUE(s.notices.empty());
}

// A server waiting for its start keeps a connected client's first messages, up to the bound; the
// rest are counted and named in one warn line, and the held ones run once it starts.
TEST(HeldMessages, BoundedBeforeTheStartAndReplayedAfterIt) {
  PortServer s;
  s.server.set_not_ready();
  log::ScopedCapture capture;
  s.connect(5, "ann");
  s.message(5, w::Hello{kProtocol, ""});
  // With the Hello this makes 4100 messages from client 5. The first 4096 are held and 4 are
  // dropped; the Connected entry does not count towards the bound, and client 6's message is not
  // counted as dropped.
  for (size_t i = 0; i < kHeldBound + 3; ++i) s.message(5, w::Ping{static_cast<double>(i)});
  s.message(6, w::Hello{kProtocol, ""});  // never connected: not held
  s.step();
  EXPECT_TRUE(s.port->outbox.empty());
  EXPECT_EQ(s.server.held_dropped(), 4u);
  std::vector<std::string> lines = capture.messages();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("messages held before the start") != l.npos; }),
            1);
  EXPECT_TRUE(capture.contains("[net] 4096 messages held before the start; dropping later ones"));
  // Setting the protocol ends the wait. The next step runs the held messages in order, so the
  // Hello is checked against this protocol and its Welcome comes out first.
  s.server.set_protocol(kProtocol);
  s.step();
  auto got = s.out(5);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(std::get<w::Welcome>(got[0]).you, 1u);
  EXPECT_TRUE(s.out(6).empty());
}

// A refused patch goes back to its sender undone: the server's items as it may see them.
TEST(PeerPatches, OnlyOwnItemsPassAndARefusedPatchIsUndoneOnItsSender) {
  struct Case {
    const char* name;
    const char* table;
    PatchOp op;
    bool accepted;
    std::vector<PatchOp> undo;  // sent back to the writer
  };
  const PatchOp item3 = PatchOp::upsert(ItemKey::of(3), {{"id", 3}, {"owner", 3}});
  // An undo covers only what the patch touched. A changed field gets its old value back, a field
  // the item never had is sent as an empty value, and a removed item is sent whole. An item that
  // does not exist, or that the writer may not see, comes back as a remove, which reveals nothing
  // about it.
  const Case cases[] = {
      {"a new item of its own", "units", PatchOp::upsert(ItemKey::of(5), {{"id", 5}, {"owner", 2}}), true, {}},
      {"a change of its own item", "units", PatchOp::upsert(ItemKey::of(2), {{"hp", 1}}), true, {}},
      {"removing its own item", "units", PatchOp::remove(ItemKey::of(2)), true, {}},
      {"a reset", "units", PatchOp::reset(), false, {}},
      {"a new item for another peer", "units", PatchOp::upsert(ItemKey::of(5), {{"id", 5}, {"owner", 3}}), false,
       {PatchOp::remove(ItemKey::of(5))}},
      {"a new item without an owner", "units", PatchOp::upsert(ItemKey::of(5), {{"id", 5}}), false,
       {PatchOp::remove(ItemKey::of(5))}},
      {"handing its item away", "units", PatchOp::upsert(ItemKey::of(2), {{"owner", 3}}), false,
       {PatchOp::upsert(ItemKey::of(2), {{"owner", 2}})}},
      {"taking another's item", "units", PatchOp::upsert(ItemKey::of(3), {{"hp", 0}, {"owner", 2}}), false,
       {PatchOp::upsert(ItemKey::of(3), {{"owner", 3}, {"hp", NetValue()}})}},
      {"removing another's item", "units", PatchOp::remove(ItemKey::of(3)), false, {item3}},
      {"a table without owner authority", "secret", PatchOp::upsert(ItemKey::of(5), {{"id", 5}, {"owner", 2}}), false,
       {PatchOp::remove(ItemKey::of(5))}},
      {"another's item it may not see", "secret", PatchOp::upsert(ItemKey::of(3), {{"hp", 0}}), false,
       {PatchOp::remove(ItemKey::of(3))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The local peer takes id 1, so ann becomes 2 and bob 3, matching the owners of the two items
    // put in each table before they join.
    PortServer s(4, true);
    for (const char* table : {"units", "secret"}) {
      s.server.patch_from_script(table,
                                 {PatchOp::upsert(ItemKey::of(2), {{"id", 2}, {"owner", 2}}),
                                  PatchOp::upsert(ItemKey::of(3), {{"id", 3}, {"owner", 3}})},
                                 s.decl.tables);
    }
    ASSERT_EQ(s.join(10, "ann"), 2u);
    ASSERT_EQ(s.join(11, "bob"), 3u);
    (void)s.out(10);
    (void)s.out(11);
    // Drops the notices of the joins, so that the first one left can only come from the patch
    // under test.
    s.notices.clear();
    s.message(10, w::PatchMsg{net::Patch{c.table, 0, {c.op}}});
    s.step();
    bool noticed = !s.notices.empty() && std::holds_alternative<net::notice::Patch>(s.notices[0]);
    EXPECT_EQ(noticed, c.accepted);
    EXPECT_EQ(s.server.peers().at(2).refused, c.accepted ? 0u : 1u);
    EXPECT_EQ(s.out(11).size(), c.accepted ? 1u : 0u);  // forwarded to the other peer only
    // Collects the operations of every message sent back to ann. An accepted patch must leave this
    // empty, as the writer gets no echo of its own change.
    std::vector<PatchOp> back;
    for (auto& m : s.out(10)) {
      auto* p = std::get_if<w::PatchMsg>(&m);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->patch.table, c.table);
      back.insert(back.end(), p->patch.ops.begin(), p->patch.ops.end());
    }
    EXPECT_EQ(back, c.undo);
  }
}

TEST(PeerPatches, ItemsOfATableWithASchemaMustFitIt) {
  PortServer s;
  s.decl.registry.define_schema(net::Schema{"Unit", {{"hp", net::FieldType::integer(0, 100)},
                                                     {"id", net::FieldType::integer(0, 100)},
                                                     {"owner", net::FieldType::integer(0, 100)}}});
  // Declares units again, now with the Unit schema. Without it the fixture's units would take any
  // value for hp.
  declare_table(s.decl.tables, net::TableDecl{"units", "id", "owner", false, true, false, "Unit"});
  ASSERT_EQ(s.join(10, "ann"), 1u);
  // Both patches run in one step. An hp of 500 is outside 0 to 100 and is refused; the 50 after it
  // is stored, so one bad patch does not block the next.
  s.message(10, w::PatchMsg{net::Patch{"units", 0, {PatchOp::upsert(ItemKey::of(1), {{"hp", 500}, {"id", 1}, {"owner", 1}})}}});
  s.message(10, w::PatchMsg{net::Patch{"units", 0, {PatchOp::upsert(ItemKey::of(1), {{"hp", 50}, {"id", 1}, {"owner", 1}})}}});
  s.step();
  EXPECT_EQ(s.server.peers().at(1).refused, 1u);
  EXPECT_EQ(s.decl.tables.at("units").state.items.at(ItemKey::of(1)).find("hp")->as_int()[0], 50);
}

TEST(PeerCalls, ChecksAndRateBuckets) {
  PortServer s;
  ASSERT_EQ(s.join(10, "ann"), 1u);
  (void)s.out(10);
  s.message(10, w::Call{1, "free", NetValue()});
  s.message(10, w::Call{2, "nope", NetValue()});
  // The bucket lets 20 calls through at once, twice the rate of 10 per second, so the last of
  // these 21 is refused. The ids differ so that each is a call of its own.
  for (uint32_t i = 0; i < 21; ++i) s.message(10, w::Call{100 + i, "buy", NetValue(net::NetMap{{"qty", 1}})});
  s.step();
  std::vector<std::string> refusals;
  // Only refused calls are answered here. An accepted one becomes a notice for the game and gets
  // no Reply from the server in this step.
  for (auto& m : s.out(10))
    if (auto* r = std::get_if<w::Reply>(&m)) refusals.push_back(*r->value.as_str());
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "rpc \"free\" has no schema; clients may call only RPCs registered with one",
                          "rpc \"nope\" does not exist", "rpc \"buy\": rate limited (10 calls/s)"}));
  EXPECT_EQ(s.server.peers().at(1).refused, 3u);
  size_t calls = 0;
  for (auto& x : s.notices) calls += std::holds_alternative<net::notice::Call>(x);
  EXPECT_EQ(calls, 20u);
}

TEST(PeerMessages, PongsSmoothTheRoundTripAndInputsAcknowledgeEvenWhenRefused) {
  PortServer s;
  ASSERT_EQ(s.join(10, "ann"), 1u);
  s.step(2.0);  // clock 2.01: a clock and ping pass
  // The sample is the clock minus the time in the pong, here 0. It is raised to 0.000001, and
  // being the first it is taken whole.
  s.message(10, w::Pong{2.01});
  s.step(0.0);
  EXPECT_DOUBLE_EQ(s.server.peers().at(1).rtt, 0.000001);
  // 2.01 - 1.61 = 0.4. Later samples move the value a quarter of the way, giving about 0.10000075.
  // Steps of 0.0 keep the clock at 2.01, so the sums stay exact.
  s.message(10, w::Pong{1.61});  // a sample of 0.4
  s.message(10, w::Pong{99});    // sent after the clock: ignored
  s.step(0.0);
  EXPECT_NEAR(s.server.peers().at(1).rtt, 0.000001 + (0.4 - 0.000001) * 0.25, 1e-9);
  s.decl.input_schema = "";
  s.message(10, w::Input{5, 0, 0, {NetValue(net::NetMap{{"x", 7.0}})}});  // outside -1..1
  s.step(0.0);
  EXPECT_EQ(s.server.peers().at(1).refused, 1u);
}

// Under an input schema, the empty record a client lists for a tick it had no input stands for no input;
// the inputs beside it go on. Any other input the schema refuses drops the message.
TEST(PeerMessages, UnderAnInputSchemaAnEmptyRecordIsNoInput) {
  PortServer s;
  ASSERT_EQ(s.join(10, "ann"), 1u);
  s.decl.registry.define_schema(net::Schema{"Pad", {{"dx", net::FieldType::number(-1, 1, 0.5)}}});
  s.decl.input_schema = "Pad";
  NetValue right(net::NetMap{{"dx", 1.0}});
  // Both an empty map and an empty list count as an empty record. Each becomes an empty value in
  // its own place, so the inputs keep their positions in the message.
  s.message(10, w::Input{7, 0, 0, {right, NetValue(net::NetMap{}), NetValue(net::NetList{})}});
  // Here dx 3.0 is out of range, so the valid input beside it is lost too and no notice for tick 8
  // appears.
  s.message(10, w::Input{8, 0, 0, {right, NetValue(net::NetMap{{"dx", 3.0}})}});
  s.step(0.0);
  std::vector<net::notice::PeerInputs> got;
  for (auto& x : s.notices)
    if (auto* i = std::get_if<net::notice::PeerInputs>(&x)) got.push_back(*i);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tick, 7u);
  EXPECT_EQ(got[0].inputs, (std::vector<NetValue>{right, NetValue(), NetValue()}));
  EXPECT_EQ(s.server.peers().at(1).refused, 1u);
}

TEST(ServerSessionAddresses, PublicOneReplacesTheBoundOnesAndAnyAddsLoopback) {
  const Address any = Address::v4(0, 0, 0, 0, 7777);
  const Address lan = Address::v4(10, 1, 2, 3, 7777);
  const Address pub = Address::v4(203, 0, 113, 5, 9000);
  // A bound any-address is listed first, followed by loopback on the same port. A specific bound
  // address stands alone, and a given public address replaces the bound one, port included.
  EXPECT_EQ(server_public_addresses(std::nullopt, any), (std::vector<Address>{any, Address::v4(127, 0, 0, 1, 7777)}));
  EXPECT_EQ(server_public_addresses(std::nullopt, lan), std::vector<Address>{lan});
  EXPECT_EQ(server_public_addresses(pub, any), std::vector<Address>{pub});
}

TEST(RoomLaunch, HoldsMessagesUntilTheStartThenAdmitsWithTheNewProtocol) {
  // The test keeps its own share of the port it hands to the launch, so it can queue entries and
  // read the outbox while the harness runs the room.
  auto port = std::make_shared<Port>();
  LaunchRequest launch;
  launch.game = "game";
  launch.role = launch_role::Room{"lobby", port, 4};
  testing::NetHarness h(launch);
  port->inbox.push_back(port_entry::Connected{5, "ann", "lobby"});
  // The hash is made from the game name and the 9 that Start brings later. At this point the room
  // has no protocol to compare it with, so the Hello has to wait.
  port->inbox.push_back(port_entry::Message{5, net::encode_wire_message(w::Hello{net::protocol_hash("game", 9), ""})});
  h.frames(3);
  EXPECT_TRUE(port->outbox.empty());
  h.send(0, {testing::c::Start{9}});
  EXPECT_EQ(h.of<testing::n::Session>(0).at(0).room, "lobby");
  // The held Hello is answered in the frame after the start.
  h.frame();
  ASSERT_FALSE(port->outbox.empty());
  auto welcome = net::decode_wire_message(port->outbox[0].bytes);
  ASSERT_TRUE(welcome);
  EXPECT_EQ(std::get<w::Welcome>(*welcome).room, "lobby");
  // Data to persist leaves through the same outbox as the peers' messages, marked by its kind,
  // which is why out() has to skip such entries.
  h.send(0, {testing::c::PersistData{NetValue(3)}});
  EXPECT_EQ(port->outbox.back().kind, PortSend::Kind::Persist);
}

}  // namespace
}  // namespace quarlo::net_plugin
