// sim_session_tests.cpp: a server and three clients on the simulated network, driven by net.out
// batches with the plugin's own clock: joining, the full state, patches, calls and snapshots under
// loss and jitter.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "net_harness.h"
#include "quarlo/log/log.h"
#include "quarlo/net/snapshot.h"

namespace quarlo::net_plugin::testing {
namespace {

using net::ItemKey;
using net::NetValue;
using net::PatchOp;

constexpr uint64_t kBuild = 77;
const net::LinkConditions kLossy{0, 50, 0.1, 0, 0};  // 50 ms jitter, 10% loss on every end

std::vector<net::NetCommand> declarations() {
  net::Schema buy{"Buy", {{"qty", net::FieldType::integer(1, 10)}}};
  net::Schema unit{"Unit", {{"id", net::FieldType::integer(0, 1000)}, {"owner", net::FieldType::integer(0, 100)},
                            {"hp", net::FieldType::integer(0, 100)}}};
  return {c::SchemaDef{buy},
          c::SchemaDef{unit},
          c::Replicate{net::TableDecl{"units", "id", "owner", false, true, false, "Unit"}},
          c::Replicate{net::TableDecl{"pos", "id", "", false, false, true, ""}},
          c::Rpc{"buy", "Buy", 10}};
}

PatchOp unit(int64_t id, int64_t owner, int64_t hp) {
  return PatchOp::upsert(ItemKey::of(id), {{"hp", hp}, {"id", id}, {"owner", owner}});
}

net::Table positions(uint64_t tick) {
  net::Table t;
  for (int64_t i = 1; i <= 20; ++i)
    t.items[ItemKey::of(i)] = net::ItemFields{{"x", static_cast<double>(i * 10 + (tick % 5))}, {"y", 1.5}};
  return t;
}

class SimSession : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = declarations();
    server.push_back(c::Launch{sim_server(1, 8, kLossy)});
    server.push_back(c::Start{kBuild});
    server.push_back(c::Patch{"units", {unit(1, 0, 50)}});  // owned by the server
    h.send(0, server);
    for (uint32_t e = 1; e <= 3; ++e) {
      auto client = declarations();
      client.push_back(c::Launch{sim_client(1, 0, "p" + std::to_string(e), kLossy)});
      client.push_back(c::Start{kBuild});
      h.send(e, client);
    }
    for (int i = 0; i < 600 && !all_joined(); ++i) h.frame();
    ASSERT_TRUE(all_joined());
    for (uint32_t e = 1; e <= 3; ++e)
      for (auto& s : h.of<n::Session>(e))
        if (s.role == net::NetRole::Client) ids_[e] = s.me;
  }

  bool all_joined() {
    for (uint32_t e = 1; e <= 3; ++e) {
      bool joined = false;
      for (auto& s : h.of<n::Session>(e)) joined = joined || s.role == net::NetRole::Client;
      if (!joined) return false;
    }
    return true;
  }
  uint32_t me(uint32_t e) { return ids_[e]; }
  template <class Pred>
  bool run_until(Pred pred, int frames = 600) {
    for (int i = 0; i < frames && !pred(); ++i) h.frame();
    return pred();
  }

  NetHarness h;
  std::map<uint32_t, uint32_t> ids_;  // endpoint to peer id
};

TEST_F(SimSession, JoinersGetDistinctIdsTheirPeersAndTheFullState) {
  std::set<uint32_t> ids{me(1), me(2), me(3)};
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_FALSE(ids.contains(0));
  auto server_joins = h.of<n::PeerJoined>(0);
  EXPECT_EQ(server_joins.size(), 3u);
  for (uint32_t e = 1; e <= 3; ++e) {
    SCOPED_TRACE(e);
    auto patches = h.of<n::Patch>(e);
    ASSERT_FALSE(patches.empty());
    const net::Patch& first_units = patches.front().patch.table == "units" ? patches.front().patch : patches[1].patch;
    ASSERT_GE(first_units.ops.size(), 2u);
    EXPECT_EQ(first_units.ops[0].kind, PatchOp::Kind::Reset);
    EXPECT_EQ(first_units.ops[1], unit(1, 0, 50));
  }
  // Every client eventually hears of all three peers.
  ASSERT_TRUE(run_until([&] {
    for (uint32_t e = 1; e <= 3; ++e)
      if (h.of<n::PeerJoined>(e).size() < 3) return false;
    return true;
  }));
}

// An accepted patch reaches the server and the other peers, never its sender; a refused one comes
// back to its sender undone.
TEST_F(SimSession, OwnersPatchTheirItemsOthersAreRefusedAndUndoneOnTheSender) {
  h.clear();
  h.send(1, {c::Patch{"units", {unit(10, me(1), 90)}}});
  h.send(2, {c::Patch{"units", {unit(1, me(2), 90)}}});    // somebody else's item
  h.send(3, {c::Patch{"units", {unit(11, me(3), 500)}}});  // hp outside the schema
  ASSERT_TRUE(run_until([&] { return !h.of<n::Patch>(0).empty() && !h.of<n::Patch>(2).empty(); }));
  h.frames(120);
  auto at_server = h.of<n::Patch>(0);
  ASSERT_EQ(at_server.size(), 1u);
  EXPECT_EQ(at_server[0].from, me(1));
  EXPECT_TRUE(h.of<n::Patch>(1).empty());
  const std::map<uint32_t, std::vector<PatchOp>> undone{
      {2, {PatchOp::upsert(ItemKey::of(1), {{"hp", 50}, {"owner", 0}})}},  // the server's item as it was
      {3, {PatchOp::remove(ItemKey::of(11))}}};                            // the item it made up
  for (uint32_t e : {2u, 3u}) {
    SCOPED_TRACE(e);
    auto got = h.of<n::Patch>(e);
    ASSERT_EQ(got.size(), 2u);
    std::vector<std::vector<PatchOp>> ops{got[0].patch.ops, got[1].patch.ops};
    EXPECT_NE(std::find(ops.begin(), ops.end(), std::vector<PatchOp>{unit(10, me(1), 90)}), ops.end());
    EXPECT_NE(std::find(ops.begin(), ops.end(), undone.at(e)), ops.end());
  }
  const Server* server = h.state().endpoints.at(0).server();
  EXPECT_EQ(server->peers().at(me(2)).refused, 1u);
  EXPECT_EQ(server->peers().at(me(3)).refused, 1u);
}

TEST_F(SimSession, CallsPassTheChecksOrAreAnsweredByTheServer) {
  h.clear();
  h.send(1, {c::Call{5, "buy", NetValue(net::NetMap{{"qty", 3}}), {}}});
  h.send(2, {c::Call{6, "buy", NetValue(net::NetMap{{"qty", 30}}), {}}});
  h.send(3, {c::Call{7, "sell", NetValue(), {}}});
  ASSERT_TRUE(run_until([&] {
    return !h.of<n::Call>(0).empty() && !h.of<n::Reply>(2).empty() && !h.of<n::Reply>(3).empty();
  }));
  auto calls = h.of<n::Call>(0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].from, me(1));
  EXPECT_EQ(calls[0].id, 5u);
  auto bad = h.of<n::Reply>(2);
  EXPECT_FALSE(bad[0].ok);
  EXPECT_EQ(*bad[0].value.as_str(), "rpc \"buy\": payload Buy.qty expected 1..10, got 30");
  auto unknown = h.of<n::Reply>(3);
  EXPECT_EQ(*unknown[0].value.as_str(), "rpc \"sell\" does not exist");
  h.send(0, {c::Reply{me(1), 5, true, NetValue("done")}});
  ASSERT_TRUE(run_until([&] { return !h.of<n::Reply>(1).empty(); }));
  EXPECT_TRUE(h.of<n::Reply>(1)[0].ok);
  EXPECT_EQ(h.of<n::Reply>(1)[0].id, 5u);
}

// Both ends work out the same state and the same item ticks from each delta; what a client is shown
// holds every item in its newest state received, as the server had it at that state's tick.
TEST_F(SimSession, DecodedSnapshotsEqualWhatTheServerRecordedForThatTick) {
  h.clear();
  const Server* server = h.state().endpoints.at(0).server();
  std::map<uint32_t, std::set<uint64_t>> checked;  // per client, the decoded ticks compared
  for (uint64_t tick = 1; tick <= 240; ++tick) {
    c::Snapshot snap{tick, tick / 60.0, {net::TableSnapshot{"pos", positions(tick), {}, {}}}, {}};
    h.send(0, {snap});
    h.frame();
    for (uint32_t e = 1; e <= 3; ++e) {  // every state the client keeps, while it keeps it
      const PeerSnapshots& sent = server->peers().at(me(e)).snapshots;
      for (const DecodedSnapshot& d : h.state().endpoints.at(e).client()->snapshots().history.entries()) {
        const SentSnapshot* recorded = sent.history.get(d.tick);
        if (!recorded || !checked[e].insert(d.tick).second) continue;
        EXPECT_EQ(d.decoded, *recorded->sent) << "client " << e << ", tick " << d.tick;
      }
    }
  }
  for (uint32_t e = 1; e <= 3; ++e) {
    SCOPED_TRACE(e);
    auto snaps = h.snapshots(e);
    EXPECT_GT(snaps.size(), 100u);  // most survive 10% loss on both ends
    const PeerSnapshots& sent = server->peers().at(me(e)).snapshots;
    EXPECT_GT(checked[e].size(), 100u);
    for (const WholeSnapshot& s : snaps) {
      std::map<net::ItemKey, uint64_t> held;
      if (s.held.contains("pos"))
        for (const auto& [key, tick] : s.held.at("pos")) held[key] = tick;
      for (const auto& [key, fields] : s.tables.at("pos").items) {
        uint64_t at = held.contains(key) ? held[key] : s.tick;
        EXPECT_LT(at, held.contains(key) ? s.tick : s.tick + 1);
        EXPECT_EQ(fields, positions(at).items.at(key)) << "tick " << s.tick;
      }
    }
    EXPECT_GT(sent.acked, 0u);  // the client's acks reached the server
  }
}

// Once a client holds a table of 300 items, a snapshot that changes one of them reaches its script as a
// notice of that item alone: a notice costs what changed, not the whole state, and the states the
// notices add up to are still the server's.
TEST_F(SimSession, ASnapshotNoticeCarriesOnlyWhatChangedSinceTheOneBefore) {
  h.clear();
  auto table = [](uint64_t tick) {
    net::Table t;
    for (int64_t i = 1; i <= 300; ++i) t.items[ItemKey::of(i)] = net::ItemFields{{"x", static_cast<double>(i)}, {"y", 1.5}};
    t.items[ItemKey::of(7)] = net::ItemFields{{"x", static_cast<double>(tick)}, {"y", 1.5}};
    return t;
  };
  uint64_t tick = 0;
  auto whole_state_arrived = [&] {
    for (uint32_t e = 1; e <= 3; ++e) {
      const auto& snaps = h.snapshots(e);
      if (snaps.empty() || snaps.back().tables.at("pos").items.size() != 300) return false;
    }
    return true;
  };
  for (; tick < 600 && !whole_state_arrived(); ++tick) {
    h.send(0, {c::Snapshot{tick + 1, (tick + 1) / 60.0, {net::TableSnapshot{"pos", table(tick + 1), {}, {}}}, {}}});
    h.frame();
  }
  ASSERT_TRUE(whole_state_arrived());
  const size_t whole_bytes = [&] {
    net::Writer w;
    net::encode_table_state(w, table(tick));
    return w.take_bytes().size();
  }();
  h.clear();
  const uint64_t from = tick;
  for (; tick < from + 120; ++tick) {
    h.send(0, {c::Snapshot{tick + 1, (tick + 1) / 60.0, {net::TableSnapshot{"pos", table(tick + 1), {}, {}}}, {}}});
    h.frame();
  }
  for (uint32_t e = 1; e <= 3; ++e) {
    SCOPED_TRACE(e);
    auto notices = h.of<n::Snapshot>(e);
    EXPECT_GT(notices.size(), 20u);
    for (const n::Snapshot& notice : notices) {
      EXPECT_FALSE(notice.whole);
      EXPECT_LE(notice.tables.at("pos").written.size(), 1u) << "tick " << notice.tick;
      EXPECT_LT(net::encode_net_in(e, {notice}).size() * 20, whole_bytes) << "tick " << notice.tick;
    }
    for (const WholeSnapshot& s : h.snapshots(e)) {
      std::map<net::ItemKey, uint64_t> held;
      if (s.held.contains("pos"))
        for (const auto& [key, at] : s.held.at("pos")) held[key] = at;
      uint64_t at = held.contains(ItemKey::of(7)) ? held[ItemKey::of(7)] : s.tick;
      EXPECT_EQ(s.tables.at("pos"), table(at)) << "tick " << s.tick;
    }
  }
}

// A host whose state grows past what a client keeps loses that client, which leaves saying why; the
// server hears it leave and the clients whose limit holds go on to the whole state.
TEST_F(SimSession, AStatePastTheClientsLimitEndsItsSessionWithTheReason) {
  h.state().endpoints.at(1).client()->set_state_limit(size_t{1} << 19);
  h.send(0, {c::SnapshotBandwidth{4 << 20}});  // a budget that lets the state grow fast
  h.clear();
  net::Table big;
  for (int64_t i = 1; i <= 2000; ++i)
    big.items[ItemKey::of(i)] = net::ItemFields{{"name", std::string(600, 'n')}, {"x", static_cast<double>(i)}};
  auto ended = [&] {
    for (auto& s : h.of<n::Session>(1))
      if (s.role == net::NetRole::Offline) return true;
    return false;
  };
  auto whole = [&](uint32_t e) {
    const auto& snaps = h.snapshots(e);
    return !snaps.empty() && snaps.back().tables.at("pos") == big;
  };
  for (uint64_t tick = 1; tick <= 600 && !(ended() && whole(2)); ++tick) {
    h.send(0, {c::Snapshot{tick, tick / 60.0, {net::TableSnapshot{"pos", big, {}, {}}}, {}}});
    h.frame();
  }
  ASSERT_TRUE(ended());
  EXPECT_EQ(h.of<n::Session>(1).back().message, "the host's replicated state passed the client's limit of 0.5 MiB");
  EXPECT_LE(h.snapshots(1).back().tables.at("pos").items.size(), 2000u * 3 / 4) << "it left before the state was whole";
  EXPECT_TRUE(whole(2));
  ASSERT_TRUE(run_until([&] { return !h.of<n::PeerLeft>(0).empty(); }));
  EXPECT_EQ(h.of<n::PeerLeft>(0)[0].id, me(1));
}

// With no bandwidth limit a snapshot still takes no more than the peer's link can hold: a state too
// large for one snapshot (64 parts of it would each be larger than the channel takes) reaches the
// clients over several, and one whose limit it passes leaves saying why instead of waiting for parts
// the channel dropped.
TEST_F(SimSession, AStatePastTheLimitWithNoBandwidthLimitEndsTheSessionWithTheReason) {
  h.state().endpoints.at(1).client()->set_state_limit(size_t{1} << 20);
  h.send(0, {c::SnapshotBandwidth{0}});
  h.clear();
  net::Table big;  // 18.5 MB
  for (int64_t i = 1; i <= 20000; ++i) big.items[ItemKey::of(i)] = net::ItemFields{{"name", std::string(900, 'n')}};
  auto ended = [&] {
    for (auto& s : h.of<n::Session>(1))
      if (s.role == net::NetRole::Offline) return true;
    return false;
  };
  uint64_t tick = 1;
  for (; tick <= 120 && !ended(); ++tick) {
    h.send(0, {c::Snapshot{tick, tick / 60.0, {net::TableSnapshot{"pos", big, {}, {}}}, {}}});
    h.frame();
  }
  ASSERT_TRUE(ended()) << "after " << tick << " ticks";
  EXPECT_EQ(h.of<n::Session>(1).back().message, "the host's replicated state passed the client's limit of 1 MiB");
  for (uint32_t e : {2u, 3u}) {  // the others go on receiving it
    SCOPED_TRACE(e);
    for (auto& s : h.of<n::Session>(e)) EXPECT_NE(s.role, net::NetRole::Offline);
    ASSERT_FALSE(h.snapshots(e).empty());
    EXPECT_GT(h.snapshots(e).back().tables.at("pos").items.size(), 500u);
  }
}

// A host that keeps a tick open (every patch says more follow) has its patches held back by the client
// until the tick's last; what they hold counts in the client's limit, which it leaves past, saying why.
TEST_F(SimSession, PatchesHeldForATickCountInTheClientsLimit) {
  Client* client = h.state().endpoints.at(1).client();
  client->set_state_limit(size_t{1} << 20);
  h.clear();
  Notices held;
  for (int64_t i = 1; i <= 40; ++i) {  // 40 patches of 32 KB, none of them the tick's last
    net::Patch patch{"units", 0, {PatchOp::upsert(ItemKey::of(i), {{"id", i}, {"name", std::string(32768, 'n')}})}};
    client->handle_message(net::wire::PatchMsg{std::move(patch), true}, held);
    h.frame();
  }
  EXPECT_TRUE(held.empty()) << "the tick never ended";
  auto sessions = h.of<n::Session>(1);
  ASSERT_FALSE(sessions.empty());
  EXPECT_EQ(sessions.back().role, net::NetRole::Offline);
  EXPECT_EQ(sessions.back().message, "the host's replicated state passed the client's limit of 1 MiB");
}

// Ticks without the table (its script could not read it): the peers that had it keep its items as the
// last command carried them; a peer that joins meanwhile gets none of them until the table comes back.
TEST_F(SimSession, ATableLeftOutOfACommandStaysAsItWasForThePeersThatHadIt) {
  h.clear();
  uint64_t tick = 0;
  auto snapshot = [&](bool with_pos) {
    ++tick;
    std::vector<net::TableSnapshot> tables;
    if (with_pos) tables.push_back(net::TableSnapshot{"pos", positions(tick), {}, {}});
    h.send(0, {c::Snapshot{tick, tick / 60.0, tables, {}}});
    h.frame();
  };
  while (tick < 30) snapshot(true);
  const uint64_t last_read = tick;
  auto late = declarations();
  late.push_back(c::Launch{sim_client(1, 0, "p4", kLossy)});
  late.push_back(c::Start{kBuild});
  h.send(4, late);
  auto snaps_after = [&](uint32_t e, uint64_t from) {
    size_t n = 0;
    for (const WholeSnapshot& s : h.snapshots(e)) n += s.tick > from ? 1 : 0;
    return n;
  };
  while (tick < 600 && snaps_after(4, last_read) < 10) snapshot(false);
  ASSERT_GE(snaps_after(4, last_read), 10u);
  for (uint32_t e = 1; e <= 4; ++e) {
    SCOPED_TRACE(e);
    size_t checked = 0;
    for (const WholeSnapshot& s : h.snapshots(e)) {
      if (s.tick <= last_read) continue;
      ++checked;
      if (e <= 3) EXPECT_EQ(s.tables.at("pos"), positions(last_read)) << "tick " << s.tick;
      else EXPECT_TRUE(!s.tables.contains("pos") || s.tables.at("pos").items.empty()) << "tick " << s.tick;
    }
    EXPECT_GT(checked, 5u);
  }
  const uint64_t back = tick + 1;
  for (int i = 0; i < 60; ++i) snapshot(true);
  for (uint32_t e = 1; e <= 4; ++e) {
    SCOPED_TRACE(e);
    ASSERT_GT(snaps_after(e, back), 0u);
    const WholeSnapshot newest = h.snapshots(e).back();
    EXPECT_EQ(newest.tables.at("pos"), positions(newest.tick));
  }
}

TEST_F(SimSession, LeavingTellsTheOthersAndTheServerKeepsCountingIds) {
  uint32_t gone = me(2);
  h.clear();
  h.send(2, {c::Leave{}});
  auto left = h.of<n::Session>(2);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].role, net::NetRole::Offline);
  ASSERT_TRUE(run_until([&] { return !h.of<n::PeerLeft>(1).empty() && !h.of<n::PeerLeft>(0).empty(); }));
  EXPECT_EQ(h.of<n::PeerLeft>(1)[0].id, gone);
  h.send(4, {c::Launch{sim_client(1, 0, "p4")}, c::Start{kBuild}});
  ASSERT_TRUE(run_until([&] { return !h.of<n::PeerJoined>(0).empty(); }));
  EXPECT_EQ(h.of<n::PeerJoined>(0)[0].peer.id, 4u);  // ids 1 to 3 went to the first three
}

TEST_F(SimSession, KickedPeerEndsWithTheReason) {
  h.clear();
  h.send(0, {c::Kick{me(3), "cheating"}});
  ASSERT_TRUE(run_until([&] {
    for (auto& s : h.of<n::Session>(3))
      if (s.role == net::NetRole::Offline) return true;
    return false;
  }));
  EXPECT_EQ(h.of<n::Session>(3).back().message, "kicked: cheating");
  EXPECT_EQ(h.of<n::PeerLeft>(0)[0].reason, "cheating");
}


// Statistics come once a second of the plugin clock: each client's own, and the server's for every
// peer; a client's download counts the clock and ping messages it keeps receiving.
TEST_F(SimSession, StatsNoticesComeOnceASecond) {
  h.clear();
  std::map<uint32_t, std::vector<int>> at;  // endpoint to the frames that carried a Stats notice
  for (int f = 1; f <= 240; ++f) {
    std::map<uint32_t, size_t> before;
    for (uint32_t e = 0; e <= 3; ++e) before[e] = h.of<n::Stats>(e).size();
    h.frame();
    for (uint32_t e = 0; e <= 3; ++e)
      if (h.of<n::Stats>(e).size() > before[e]) at[e].push_back(f);
  }
  for (uint32_t e = 0; e <= 3; ++e) {
    SCOPED_TRACE(e);
    ASSERT_EQ(at[e].size(), 4u);
    for (size_t i = 1; i < at[e].size(); ++i) EXPECT_EQ(at[e][i] - at[e][i - 1], 60);
  }
  auto server = h.of<n::Stats>(0);
  ASSERT_EQ(server.size(), 12u);  // one per peer each time
  std::set<uint32_t> peers;
  for (size_t i = 0; i < 3; ++i) peers.insert(server[i].peer);
  EXPECT_EQ(peers, (std::set<uint32_t>{me(1), me(2), me(3)}));
  for (uint32_t e = 1; e <= 3; ++e) {
    n::Stats last = h.of<n::Stats>(e).back();
    EXPECT_EQ(last.peer, 0u);
    EXPECT_GT(last.down_bps, 0);
    EXPECT_GT(last.up_bps, 0);
    EXPECT_GT(last.rtt, 0.0);
  }
}

// A server that goes silent: every client times out on its own and says so.
TEST_F(SimSession, ClientsOfASilentServerTimeOut) {
  h.clear();
  log::ScopedCapture capture;
  h.send(0, {c::Conditions{net::LinkConditions{0, 0, 1.0, 0, 0}}});  // everything to or from it is lost
  auto offline = [&](uint32_t e) {
    for (auto& s : h.of<n::Session>(e))
      if (s.role == net::NetRole::Offline) return true;
    return false;
  };
  h.frames(4 * 60);
  for (uint32_t e = 1; e <= 3; ++e) EXPECT_FALSE(offline(e)) << "still within the timeout";
  ASSERT_TRUE(run_until([&] { return offline(1) && offline(2) && offline(3); }, 3 * 60));
  for (uint32_t e = 1; e <= 3; ++e) EXPECT_EQ(h.of<n::Session>(e).back().message, "ConnectionTimedOut");
  EXPECT_TRUE(capture.contains("[net] disconnected from " + sim_address(1, 0).to_string() + ": ConnectionTimedOut"));
}

}  // namespace
}  // namespace quarlo::net_plugin::testing
