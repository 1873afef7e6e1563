// registry_budget_tests.cpp: patch cuts per peer, sequence numbers, the snapshot byte allowance, the
// budget's choice of items and the client's decoding against its history.
#include <gtest/gtest.h>

#include "quarlo/log/log.h"
#include "registry.h"
#include "snapshots.h"

namespace quarlo::net_plugin {
namespace {

using net::ItemKey;
using net::NetValue;
using net::PatchOp;

DeclaredTables owner_visible() {
  DeclaredTables t;
  declare_table(t, net::TableDecl{"bag", "id", "owner", true, false, false, ""});
  return t;
}

TEST(Registry, AnOwnerChangeLeavesOneViewAndEntersTheOther) {
  DeclaredTables tables = owner_visible();
  auto first = apply_table_patch(tables, "bag", {PatchOp::upsert(ItemKey::of(1), {{"hp", 5}, {"owner", 2}})});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->second, 1u);
  std::vector<PatchOp> move{PatchOp::upsert(ItemKey::of(1), {{"owner", 3}})};
  auto second = apply_table_patch(tables, "bag", move);
  EXPECT_EQ(second->second, 2u);
  const DeclaredTable& t = tables.at("bag");
  EXPECT_EQ(filter_patch_for_peer(t, second->first, move, 2), std::vector<PatchOp>{PatchOp::remove(ItemKey::of(1))});
  EXPECT_EQ(filter_patch_for_peer(t, second->first, move, 3),
            std::vector<PatchOp>{PatchOp::upsert(ItemKey::of(1), {{"hp", 5}, {"owner", 3}})});
  EXPECT_TRUE(filter_patch_for_peer(t, second->first, move, 4).empty());
  EXPECT_EQ(filter_patch_for_peer(t, second->first, {PatchOp::reset()}, 4), std::vector<PatchOp>{PatchOp::reset()});
  EXPECT_FALSE(apply_table_patch(tables, "nope", move));
  declare_table(tables, net::TableDecl{"bag", "id", "owner", true, false, false, ""});
  EXPECT_EQ(apply_table_patch(tables, "bag", {})->second, 3u);  // a re-declaration keeps the numbering
}

TEST(Registry, OwnershipReadsWholeNumbersOnly) {
  DeclaredTables tables = owner_visible();
  const DeclaredTable& t = tables.at("bag");
  struct Case { NetValue owner; std::optional<uint32_t> want; };
  const Case cases[] = {{NetValue(3), 3}, {NetValue(3.0), 3}, {NetValue(3.5), std::nullopt}, {NetValue("3"), std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(item_owner(t, net::ItemFields{{"owner", c.owner}}), c.want);
  DeclaredTables plain;
  declare_table(plain, net::TableDecl{"all", "id", "", true, false, false, ""});
  EXPECT_FALSE(plain.at("all").owner_visible);  // owner_visible needs an owner field
}

TEST(SnapshotBudget, AllowanceFromBandwidthAndElapsedTime) {
  SnapshotBudget b;
  EXPECT_EQ(b.bytes_for_tick(10.0, 32768), 1622u);  // the first: 0.05 s
  EXPECT_EQ(b.bytes_for_tick(11.0, 32768), 8176u);  // capped at 0.25 s
  EXPECT_EQ(b.bytes_for_tick(10.0, 32768), 0u);     // time going back counts as 0
}

net::TableSnapshot far_and_near() {
  net::Table t;
  t.items[ItemKey::of(1)] = {{"pad", std::string(40, 'a')}, {"x", 100.0}, {"y", 0.0}};
  t.items[ItemKey::of(2)] = {{"pad", std::string(40, 'b')}, {"x", 1.0}, {"y", 0.0}};
  return net::TableSnapshot{"units", t, {}, std::pair<std::string, std::string>{"x", "y"}};
}

TEST(SnapshotBudget, NearerItemGoesFirstAndTheDeferredOneFollowsNext) {
  std::vector<net::TableSnapshot> tables{far_and_near()};
  net::SnapshotState state{{"units", tables[0].state}};
  PeerSnapshots peer;
  net::Circle circle{0, 0, 5};
  uint64_t one_item = 12 + net::encoded_item_size(ItemKey::of(2), state["units"].items[ItemKey::of(2)], nullptr, {});
  auto sent = fit_snapshot_budget(peer, state, nullptr, tables, circle, {}, one_item, 1);
  EXPECT_EQ(sent["units"].items.size(), 1u);
  EXPECT_TRUE(sent["units"].items.contains(ItemKey::of(2)));
  // Without a circle the order is the key order.
  PeerSnapshots plain;
  auto sent_plain = fit_snapshot_budget(plain, state, nullptr, tables, std::nullopt, {}, one_item, 1);
  EXPECT_TRUE(sent_plain["units"].items.contains(ItemKey::of(1)));
  // The next tick, the deferred item is the stalest and goes ahead of the one sent at tick 1.
  auto next = fit_snapshot_budget(peer, state, &sent, tables, circle, {}, one_item, 2);
  EXPECT_TRUE(next["units"].items.contains(ItemKey::of(1)));
  // A single item larger than the allowance still goes.
  PeerSnapshots tiny;
  auto forced = fit_snapshot_budget(tiny, state, nullptr, tables, circle, {}, 0, 1);
  EXPECT_EQ(forced["units"].items.size(), 1u);
}

// Acknowledgements a snapshot late: ticks 1 and 2 both build on no base, tick 3 on tick 1. What tick 1
// carried must not count as sent for tick 2, whose base never had it, or tick 2 drops it.
TEST(SnapshotBudget, ACarryTheBaseDoesNotHoldStillCountsAsUnsent) {
  net::Table t;
  t.items[ItemKey::of(1)] = {{"x", 1.0}};
  t.items[ItemKey::of(2)] = {{"x", 2.0}};
  std::vector<net::TableSnapshot> tables{{"units", t, {}, {}}};
  net::SnapshotState state{{"units", t}};
  uint64_t one_item = 12 + net::encoded_item_size(ItemKey::of(1), t.items[ItemKey::of(1)], nullptr, {});
  PeerSnapshots peer;
  auto first = fit_snapshot_budget(peer, state, nullptr, tables, std::nullopt, {}, one_item, 1);
  auto second = fit_snapshot_budget(peer, state, nullptr, tables, std::nullopt, {}, one_item, 2);
  EXPECT_EQ(second, first);  // item 1 again: the peer showing tick 2 keeps it
  auto third = fit_snapshot_budget(peer, state, &first, tables, std::nullopt, {}, one_item, 3);
  EXPECT_EQ(third, state);  // item 2, on a base that holds item 1
}

TEST(SnapshotBudget, InterestWeight) {
  net::Circle c{0, 0, 10};
  EXPECT_DOUBLE_EQ(interest_weight({{"x", 0.0}, {"y", 0.0}}, "x", "y", c), 1.0);
  EXPECT_DOUBLE_EQ(interest_weight({{"x", 10}, {"y", 0}}, "x", "y", c), 0.5);
  EXPECT_DOUBLE_EQ(interest_weight({{"x", "far"}, {"y", 0.0}}, "x", "y", c), 1.0);
  EXPECT_DOUBLE_EQ(interest_weight({{"x", 1.0}, {"y", 0.0}}, "x", "y", net::Circle{0, 0, 0}), 0.5);
}

TEST(PeerSnapshotsTest, BaseFollowsAcknowledgementsAndLeadIsSigned) {
  PeerSnapshots peer;
  std::vector<net::TableSnapshot> tables{far_and_near()};
  auto first = build_peer_snapshot(peer, 2, 5, tables, 0.1, {}, 0, std::nullopt);
  EXPECT_EQ(first.base, 0u);
  EXPECT_EQ(first.lead, -5);
  peer.acknowledge(4);  // never sent: nothing changes
  EXPECT_EQ(peer.acked, 0u);
  peer.acknowledge(5);
  peer.latest_input = 8;
  auto second = build_peer_snapshot(peer, 2, 6, tables, 0.2, {}, 0, std::nullopt);
  EXPECT_EQ(second.base, 5u);
  EXPECT_EQ(second.lead, 2);
  EXPECT_LT(second.delta.size(), first.delta.size());
  peer.acknowledge(5);
  peer.acknowledge(3);
  EXPECT_EQ(peer.acked, 5u);
  // Hidden items are left out for that peer only.
  tables[0].hidden = {{2, {ItemKey::of(1)}}};
  PeerSnapshots other;
  (void)build_peer_snapshot(other, 2, 1, tables, 0, {}, 0, std::nullopt);
  EXPECT_EQ(other.history.get(1)->at("units").items.size(), 1u);
}

TEST(ClientSnapshotsTest, MissingBaseIsSkippedQuietlyAndABadDeltaIsLogged) {
  ClientSnapshots client;
  log::set_filter(log::Filter::parse("debug"));
  log::ScopedCapture capture;
  EXPECT_FALSE(apply_snapshot(client, 9, 3, std::vector<uint8_t>{}, {}));
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_FALSE(apply_snapshot(client, 9, 0, std::vector<uint8_t>{0xff, 0xff}, {}));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].rfind("[net] snapshot 9: malformed message", 0), 0u);
  EXPECT_EQ(client.newest, 0u);
  log::set_filter(log::Filter::parse("info"));
}

}  // namespace
}  // namespace quarlo::net_plugin
