// registry_budget_tests.cpp: patch cuts per peer, sequence numbers, the snapshot byte allowance, the
// budget's choice of items and the client's decoding against its history.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quarlo/log/log.h"
#include "registry.h"
#include "client_snapshots.h"
#include "snapshots.h"
#include "quarlo/netcode/channels.h"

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

// One peer's snapshots from the server, decoded by its client: 20 a second with `allowance` bytes each,
// the client's newest acknowledged `lag` snapshots late (0: before the next is built). The snapshots
// of the ticks in `lost` never reach the client.
struct BudgetLink {
  PeerSnapshots server;
  ClientSnapshots client;
  uint32_t bandwidth = 0;
  size_t lag = 0;
  std::set<uint64_t> lost;
  std::set<std::pair<uint64_t, uint32_t>> lost_parts;  // (tick, part) that never reach the client
  PredictedTables predicted;     // tables whose owners predict their items
  bool all_decode = true;        // every snapshot that arrives decodes
  size_t parts = 0;              // of the last snapshot sent
  std::vector<uint64_t> newest;  // the client's newest tick after each snapshot sent

  BudgetLink(uint64_t allowance, size_t lag) : bandwidth(static_cast<uint32_t>((allowance + 16) * 20 + 10)), lag(lag) {}
  // The client's items as of `tick` once its snapshot arrived (as they were, when it was lost).
  TickedState send(uint64_t tick, const std::vector<net::TableSnapshot>& tables,
                   const std::optional<net::Circle>& circle = std::nullopt) {
    if (newest.size() > lag && newest[newest.size() - lag - 1] != 0) {
      uint64_t t = newest[newest.size() - lag - 1];
      server.acknowledge(t, acknowledge_snapshot(client, t));
    }
    auto parts =
        build_peer_snapshot(server, 2, tick, tables, static_cast<double>(tick) * 0.05, {}, bandwidth, circle, predicted);
    std::optional<TickedState> view = client.view;
    this->parts = parts.size();
    if (!lost.contains(tick)) {
      bool any = false;
      for (const net::wire::Snapshot& m : parts) {
        if (lost_parts.contains({tick, m.part})) continue;
        bool taken = apply_snapshot(client, m, {}, false).has_value();
        EXPECT_TRUE(taken || !all_decode) << "tick " << tick;
        any = any || taken;
      }
      if (any) view = snapshot_state(client, tick);
    }
    newest.push_back(client.newest);
    return view ? *view : TickedState{};
  }
  // The keys the snapshot of `tick` wrote in the table.
  std::set<ItemKey> written(uint64_t tick, const std::string& table = "units") const {
    std::set<ItemKey> out;
    const SentSnapshot* e = server.history.get(tick);
    if (!e || !e->sent->state.contains(table)) return out;
    size_t i = 0;
    for (const auto& [key, fields] : e->sent->state.at(table).items)
      if (e->sent->ticks.at(table)[i++] == tick) out.insert(key);
    return out;
  }
};

std::vector<net::TableSnapshot> units(net::Table t, bool positioned = false) {
  std::optional<std::pair<std::string, std::string>> position;
  if (positioned) position = std::pair<std::string, std::string>{"x", "y"};
  return {net::TableSnapshot{"units", std::move(t), {}, position}};
}

// Every part of `count` but `part`.
uint64_t every_part_but(size_t count, uint32_t part) { return ((uint64_t{1} << count) - 1) & ~(uint64_t{1} << part); }

uint64_t one_item_of(const net::Table& t) {
  const auto& [key, fields] = *t.items.begin();
  return 12 + net::encoded_item_size(key, fields, nullptr, {});
}

TEST(SnapshotBudget, NearerItemGoesFirstAndTheDeferredOneFollowsNext) {
  net::TableSnapshot both = far_and_near();
  net::Circle circle{0, 0, 5};
  BudgetLink link(one_item_of(both.state), 0);
  link.send(1, {both}, circle);
  EXPECT_EQ(link.written(1), std::set<ItemKey>{ItemKey::of(2)});
  // The next snapshot, the deferred item is the stalest and goes ahead of the one the peer has.
  link.send(2, {both}, circle);
  EXPECT_EQ(link.written(2), std::set<ItemKey>{ItemKey::of(1)});
  // Without a circle the order is the key order.
  BudgetLink plain(one_item_of(both.state), 0);
  plain.send(1, {both});
  EXPECT_EQ(plain.written(1), std::set<ItemKey>{ItemKey::of(1)});
  // A single item larger than the allowance still goes.
  BudgetLink tiny(0, 0);
  tiny.send(1, {both}, circle);
  EXPECT_EQ(tiny.written(1).size(), 1u);
}

// Three items that all move, one item's worth of bytes a snapshot, acknowledgements two snapshots late:
// every snapshot builds on a base that lacks what the two before it carried. The client never loses an
// item nor goes back to an older state of one, holds each as the server had it at the state's tick, and
// none goes longer without a refresh than its turn among the three and the lag allow.
TEST(SnapshotBudget, LeavingAnItemOutNeverTakesThePeerBack) {
  auto moving = [](uint64_t tick) {
    net::Table t;
    for (int64_t i = 1; i <= 3; ++i) t.items[ItemKey::of(i)] = {{"x", static_cast<double>(i * 1000 + tick)}};
    return t;
  };
  BudgetLink link(one_item_of(moving(1)), 2);
  std::map<ItemKey, uint64_t> held;
  uint64_t stalest = 0;
  for (uint64_t tick = 1; tick <= 40; ++tick) {
    TickedState view = link.send(tick, units(moving(tick)));
    const net::Table& items = view.state["units"];
    EXPECT_GE(items.items.size(), held.size()) << "an item left at tick " << tick;
    size_t i = 0;
    for (const auto& [key, fields] : items.items) {
      uint64_t at = view.ticks["units"][i++];
      EXPECT_GE(at, held[key]) << "went back at tick " << tick;
      held[key] = at;
      EXPECT_EQ(fields, moving(at).items.at(key)) << "tick " << tick;
      if (tick > 3) stalest = std::max(stalest, tick - at);
    }
  }
  EXPECT_EQ(held.size(), 3u);
  EXPECT_LE(stalest, 3u + 2u);
}

// An item whose present state is on its way in a snapshot not yet acknowledged waits behind the items
// the peer is behind on, rather than going again unchanged; a removal reaches the peer whatever the
// base holds, and an item that comes back under its key arrives again.
TEST(SnapshotBudget, InFlightItemsWaitAndRemovalsAlwaysGo) {
  auto world = [](uint64_t tick, bool with_still) {
    net::Table t;
    if (with_still) t.items[ItemKey::of(1)] = {{"x", 5.0}};
    for (int64_t i = 2; i <= 3; ++i) t.items[ItemKey::of(i)] = {{"x", static_cast<double>(i * 1000 + tick)}};
    return t;
  };
  BudgetLink link(one_item_of(world(1, true)), 2);
  size_t still_sent = 0;
  for (uint64_t tick = 1; tick <= 12; ++tick) {
    link.send(tick, units(world(tick, true)));
    still_sent += link.written(tick).contains(ItemKey::of(1)) ? 1 : 0;
  }
  EXPECT_EQ(still_sent, 1u);
  // Removed while no snapshot since its removal was acknowledged: it goes from the client at once.
  TickedState gone = link.send(13, units(world(13, false)));
  EXPECT_FALSE(gone.state["units"].items.contains(ItemKey::of(1)));
  for (uint64_t tick = 14; tick <= 17; ++tick) link.send(tick, units(world(tick, false)));
  EXPECT_FALSE(link.server.items.at("units").front().first == ItemKey::of(1)) << "the acknowledged removal is forgotten";
  TickedState back = link.send(18, units(world(18, true)));
  EXPECT_TRUE(back.state["units"].items.contains(ItemKey::of(1)));
}

// The peer (2) predicts its own items: one it owns that never changes goes in every snapshot, ahead of
// the moving items of another peer that fill the rest of a snapshot's bytes, so the client holds the
// server's value of it at every tick; the others still get their turns.
TEST(SnapshotBudget, APeersOwnPredictedItemGoesFirstInEverySnapshot) {
  auto world = [](uint64_t tick) {
    net::Table t;
    t.items[ItemKey::of(1)] = {{"owner", int64_t{2}}, {"x", 5.0}};
    for (int64_t i = 2; i <= 4; ++i)
      t.items[ItemKey::of(i)] = {{"owner", int64_t{3}}, {"x", static_cast<double>(i * 1000 + tick)}};
    return t;
  };
  BudgetLink link(one_item_of(world(1)) + 8, 2);
  link.predicted = {{"units", "owner"}};
  std::set<ItemKey> others;
  for (uint64_t tick = 1; tick <= 12; ++tick) {
    TickedState view = link.send(tick, units(world(tick)));
    std::set<ItemKey> written = link.written(tick);
    EXPECT_TRUE(written.contains(ItemKey::of(1))) << "tick " << tick;
    EXPECT_EQ(view.ticks["units"].front(), tick);
    if (tick > 3) EXPECT_EQ(written.size(), 2u) << "once acknowledged it costs a few bytes; tick " << tick;
    others.insert(written.begin(), written.end());
  }
  EXPECT_EQ(others.size(), 4u);
}

// Twelve moving items, three to a snapshot, acknowledgements back before the next snapshot. The
// snapshot of tick 10 is lost: when tick 11 is built its acknowledgement is overdue, so its three items
// count as lost; the client is furthest behind on them, and they go first, in that very snapshot,
// ahead of the three whose turn it was, which follow in the next.
TEST(SnapshotBudget, ALostSnapshotsItemsGoFirstInTheNext) {
  auto moving = [](uint64_t tick) {
    net::Table t;
    for (int64_t i = 1; i <= 12; ++i) t.items[ItemKey::of(i)] = {{"x", static_cast<double>(i * 1000 + tick)}};
    return t;
  };
  BudgetLink link(one_item_of(moving(1)) + 2 * (one_item_of(moving(1)) - 12), 0);
  link.lost = {10};
  for (uint64_t tick = 1; tick <= 10; ++tick) link.send(tick, units(moving(tick)));
  const std::set<ItemKey> lost = link.written(10);
  ASSERT_EQ(lost.size(), 3u);
  std::set<ItemKey> turn;  // the three not carried by 8, 9 or 10
  for (const auto& [key, fields] : moving(1).items)
    if (!link.written(8).contains(key) && !link.written(9).contains(key) && !lost.contains(key)) turn.insert(key);
  ASSERT_EQ(turn.size(), 3u);
  TickedState view = link.send(11, units(moving(11)));
  EXPECT_EQ(link.written(11), lost);
  for (const ItemKey& key : lost) {
    size_t at = static_cast<size_t>(view.state["units"].items.find(key) - view.state["units"].items.begin());
    EXPECT_EQ(view.ticks["units"][at], 11u);
  }
  link.send(12, units(moving(12)));
  EXPECT_EQ(link.written(12), turn);
}

// `count` items of 30 bytes, too many for one packet, each at x = `tick`.
net::Table items_in_parts(int64_t count, uint64_t tick) {
  net::Table t;
  for (int64_t i = 1; i <= count; ++i) t.items[ItemKey::of(i)] = {{"name", std::string(20, 'n')}, {"x", static_cast<double>(tick)}};
  return t;
}

// 300 items of 30 bytes, too many for one packet, with no budget: the snapshot goes in parts of one
// packet each. The second part of tick 1 is lost: the client holds the first part's items, the server
// learns which part arrived and builds tick 2 on just that, and the items of the lost part come again.
TEST(SnapshotParts, ALostPartLosesOnlyItsItems) {
  auto world = [](uint64_t tick) { return items_in_parts(300, tick); };
  PeerSnapshots server;
  ClientSnapshots client;
  auto first = build_peer_snapshot(server, 2, 1, units(world(1)), 0.05, {}, 0, std::nullopt);
  ASSERT_GE(first.size(), 2u);
  std::set<ItemKey> in_lost;
  for (const net::wire::Snapshot& part : first) {
    EXPECT_LE(net::encode_wire_message(part).size(), netcode::kSliceBytes);
    if (part.part == 1) {
      in_lost = {};
      net::DeltaKeys keys;
      ASSERT_TRUE(net::decode_snapshot(nullptr, part.delta, {}, &keys));
      in_lost.insert(keys["units"].written.begin(), keys["units"].written.end());
      continue;
    }
    ASSERT_TRUE(apply_snapshot(client, part, {}));
  }
  ASSERT_FALSE(in_lost.empty());
  const net::Table& seen = client.view.state.at("units");
  EXPECT_EQ(seen.items.size(), 300 - in_lost.size());
  for (const ItemKey& key : in_lost) EXPECT_FALSE(seen.items.contains(key));

  const uint64_t held = acknowledge_snapshot(client, 1);
  EXPECT_EQ(held, every_part_but(first.size(), 1));
  server.acknowledge(1, held);
  EXPECT_EQ(server.acked, 1u);
  EXPECT_EQ(server.history.get(1)->sent->state.at("units"), seen) << "the server builds on what the client holds";
  auto second = build_peer_snapshot(server, 2, 2, units(world(2)), 0.1, {}, 0, std::nullopt);
  for (const net::wire::Snapshot& part : second) {
    EXPECT_EQ(part.base, 1u);
    EXPECT_EQ(part.base_parts, held);
    ASSERT_TRUE(apply_snapshot(client, part, {})) << "part " << part.part;
  }
  EXPECT_EQ(client.view.state.at("units"), world(2));
}

// A part that comes after its tick was acknowledged reaches the view, but the state the server builds
// on stays the one the acknowledgement named; a part seen before is not taken again, and one built on
// other parts of its base than the client holds is skipped.
TEST(SnapshotParts, APartAfterTheAcknowledgementReachesTheViewAlone) {
  auto world = [](uint64_t tick) { return items_in_parts(200, tick); };
  PeerSnapshots server;
  ClientSnapshots client;
  auto first = build_peer_snapshot(server, 2, 1, units(world(1)), 0.05, {}, 0, std::nullopt);
  ASSERT_GE(first.size(), 2u);
  ASSERT_TRUE(apply_snapshot(client, first[0], {}));
  EXPECT_FALSE(apply_snapshot(client, first[0], {})) << "a part seen before";
  server.acknowledge(1, acknowledge_snapshot(client, 1));
  for (size_t k = 1; k < first.size(); ++k) ASSERT_TRUE(apply_snapshot(client, first[k], {}));
  EXPECT_EQ(client.view.state.at("units"), world(1));
  EXPECT_EQ(client.history.get(1)->parts, 1u);
  EXPECT_EQ(client.history.get(1)->decoded.state.at("units"), server.history.get(1)->sent->state.at("units"));
  auto second = build_peer_snapshot(server, 2, 2, units(world(2)), 0.1, {}, 0, std::nullopt);
  net::wire::Snapshot other = second[0];
  other.base_parts = 3;
  EXPECT_FALSE(apply_snapshot(client, other, {})) << "built on parts the client does not hold";
  for (const net::wire::Snapshot& part : second) ASSERT_TRUE(apply_snapshot(client, part, {}));
  EXPECT_EQ(client.view.state.at("units"), world(2));
}

// The history may let a tick's base go once the tick's first part came (its cost trim does so when a
// long round trip keeps many states): the tick's later parts still decode, on the tick's state so far.
TEST(SnapshotParts, ALaterPartDecodesOnceItsBaseWent) {
  auto world = [](uint64_t tick) { return items_in_parts(200, tick); };
  PeerSnapshots server;
  ClientSnapshots client;
  for (const net::wire::Snapshot& part : build_peer_snapshot(server, 2, 1, units(world(1)), 0.05, {}, 0, std::nullopt))
    ASSERT_TRUE(apply_snapshot(client, part, {}));
  server.acknowledge(1, acknowledge_snapshot(client, 1));
  auto second = build_peer_snapshot(server, 2, 2, units(world(2)), 0.1, {}, 0, std::nullopt);
  ASSERT_GE(second.size(), 2u);
  ASSERT_EQ(second[1].base, 1u);
  ASSERT_TRUE(apply_snapshot(client, second[0], {}));
  client.history.drop_oldest(1);
  ASSERT_EQ(client.history.get(1), nullptr);
  for (size_t k = 1; k < second.size(); ++k) ASSERT_TRUE(apply_snapshot(client, second[k], {})) << "part " << k;
  EXPECT_EQ(client.view.state.at("units"), world(2));
  EXPECT_EQ(client.history.get(2)->decoded.state.at("units"), world(2));
}

// Three moving items, one item's worth of bytes a snapshot, acknowledgements two snapshots late. Over a
// link that loses nothing an item whose state is on its way waits for its acknowledgement; when the
// acknowledgements show parts lost, an item the client may well still lack goes again before its
// acknowledgement is due. The loss figure follows the parts acknowledgements name, and a snapshot
// never acknowledged counts as lost.
TEST(SnapshotBudget, UnderLossAStateInFlightNeedNotWaitForItsAcknowledgement) {
  auto moving = [](uint64_t tick) {
    net::Table t;
    for (int64_t i = 1; i <= 3; ++i) t.items[ItemKey::of(i)] = {{"x", static_cast<double>(i * 1000 + tick)}};
    return t;
  };
  BudgetLink link(one_item_of(moving(1)), 2);
  auto resent_in_flight = [&](uint64_t from, uint64_t to) {
    size_t resent = 0;
    std::map<ItemKey, uint64_t> last;
    for (uint64_t tick = from; tick <= to; ++tick) {
      link.send(tick, units(moving(tick)));
      for (const ItemKey& key : link.written(tick)) {
        if (last.contains(key) && tick - last[key] <= 2) ++resent;  // its acknowledgement not back yet
        last[key] = tick;
      }
    }
    return resent;
  };
  EXPECT_EQ(resent_in_flight(1, 20), 0u);
  EXPECT_EQ(link.server.loss, 0.0);
  for (uint64_t tick = 21; tick <= 80; tick += 2) link.lost.insert(tick);
  EXPECT_GT(resent_in_flight(21, 80), 5u);
  EXPECT_GT(link.server.loss, 0.3);
  EXPECT_LT(link.server.loss, 0.7);
}

// A host's table of 20,000 items, 4.7 MB as a full snapshot, moving every item each snapshot when
// `moving`.
net::Table big_table(uint64_t tick, bool moving) {
  net::Table t;
  t.items.reserve(20000);
  for (int64_t i = 1; i <= 20000; ++i) {
    t.items.insert_or_assign(ItemKey::of(i), net::ItemFields{{"id", i},
                                                             {"name", std::string(186, 'n') + std::to_string(i)},
                                                             {"x", static_cast<double>(i) + (moving ? 0.5 * tick : 0)},
                                                             {"y", 0.0}});
  }
  return t;
}

// What the client's history and view hold of a 4.7 MB table, in copies of the state: decoded against
// bases two snapshots old, a table that stays as it is shares its items across every state kept, and
// one whose every item changes each snapshot (what a host can send) still costs at most twice the
// state in history, the view adding only its index. A still table's snapshots all decode.
TEST(ClientSnapshotsTest, AHostsStateCostsTheClientABoundedMultipleOfItsSize) {
  for (bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "every item moving" : "still");
    BudgetLink link(0, 2);
    link.bandwidth = 0;  // no budget: every change goes
    link.all_decode = !moving;
    const uint64_t last = moving ? 12 : 20;
    size_t decoded = 0;
    for (uint64_t tick = 1; tick <= last; ++tick) {
      link.send(tick, units(big_table(tick, moving)));
      decoded += link.client.newest == tick;
    }
    if (!moving) EXPECT_EQ(decoded, last);
    EXPECT_GT(decoded, last / 3);
    EXPECT_GE(link.client.newest, last - 3);  // it keeps up, at worst a snapshot in three
    std::vector<const net::Table*> kept;
    for (const DecodedSnapshot& e : link.client.history.entries()) kept.push_back(&e.decoded.state.at("units"));
    kept.push_back(&link.client.view.state.at("units"));
    const net::Table& newest = link.client.view.state.at("units");
    const double copies = static_cast<double>(net::distinct_heap_bytes(kept)) / static_cast<double>(newest.heap_bytes());
    std::printf("%s: %zu states kept, %.2f copies of the %zu-byte state (%zu bytes on the wire)\n",
                moving ? "moving" : "still", link.client.history.entries().size(), copies, newest.heap_bytes(),
                net::encode_snapshot(nullptr, link.client.view.state, {}).size());
    EXPECT_LE(copies, 2.2);
  }
}

// A snapshot that arrives after a newer one changes nothing the newer one brought, and reads as of its
// own tick.
TEST(ClientSnapshotsTest, ALateSnapshotNeverTakesTheViewBack) {
  auto at = [](double x) {
    net::Table t;
    t.items[ItemKey::of(1)] = {{"x", x}};
    return units(t);
  };
  PeerSnapshots server;
  auto first = build_peer_snapshot(server, 2, 1, at(1), 0.05, {}, 0, std::nullopt);
  auto second = build_peer_snapshot(server, 2, 2, at(2), 0.1, {}, 0, std::nullopt);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  ClientSnapshots client;
  ASSERT_TRUE(apply_snapshot(client, second[0], {}));
  auto late = apply_snapshot(client, first[0], {});
  ASSERT_TRUE(late);
  EXPECT_EQ(late->state["units"], at(1)[0].state);
  EXPECT_EQ(client.view.state["units"], at(2)[0].state);
  EXPECT_EQ(client.newest, 2u);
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
  auto first = build_peer_snapshot(peer, 2, 5, tables, 0.1, {}, 0, std::nullopt).at(0);
  EXPECT_EQ(first.base, 0u);
  EXPECT_EQ(first.lead, -5);
  peer.acknowledge(4);  // never sent: nothing changes
  EXPECT_EQ(peer.acked, 0u);
  peer.acknowledge(5);
  peer.latest_input = 8;
  auto second = build_peer_snapshot(peer, 2, 6, tables, 0.2, {}, 0, std::nullopt).at(0);
  EXPECT_EQ(second.base, 5u);
  EXPECT_EQ(second.base_parts, 1u);
  EXPECT_EQ(second.lead, 2);
  EXPECT_LT(second.delta.size(), first.delta.size());
  peer.acknowledge(5);
  peer.acknowledge(3);
  EXPECT_EQ(peer.acked, 5u);
  // Hidden items are left out for that peer only.
  tables[0].hidden = {{2, {ItemKey::of(1)}}};
  PeerSnapshots other;
  (void)build_peer_snapshot(other, 2, 1, tables, 0, {}, 0, std::nullopt);
  EXPECT_EQ(other.history.get(1)->sent->state.at("units").items.size(), 1u);
}

// A table that stays the same, every item of it acknowledged, is quiet: once a snapshot found nothing
// to send of it, the next ones do not walk it and share their base's state. Item 1 goes at tick 2;
// snapshot 2 and snapshot 3 (built before 2 was acknowledged) both remove it. 2 is acknowledged, 4
// finds nothing to send, 5 is quiet; then 3 is acknowledged without the part that removed item 1, so
// the new base holds it again: the next snapshot walks the table and removes it once more.
TEST(SnapshotBudget, AQuietTableSendsNothingUntilItsBaseHoldsAnItemAgain) {
  auto world = [](uint64_t tick) {
    net::Table t;
    for (int64_t i = tick >= 2 ? 2 : 1; i <= 300; ++i)
      t.items[ItemKey::of(i)] = {{"name", std::string(20, 'c')}, {"x", static_cast<double>(std::min<uint64_t>(tick, 2))}};
    return t;
  };
  PeerSnapshots server;
  ClientSnapshots client;
  auto send = [&](uint64_t tick, uint64_t version) {
    const uint64_t versions[] = {version};
    return build_peer_snapshot(server, 2, tick, units(world(tick)), 0.05 * static_cast<double>(tick), {}, 0,
                               std::nullopt, {}, UINT64_MAX, versions);
  };
  auto removes_one = [&](uint64_t tick) {
    const SentSnapshot* e = server.history.get(tick);
    return e && e->removed.contains("units") && e->removed.at("units") == std::vector<ItemKey>{ItemKey::of(1)};
  };
  for (const net::wire::Snapshot& part : send(1, 1)) ASSERT_TRUE(apply_snapshot(client, part, {}));
  server.acknowledge(1, acknowledge_snapshot(client, 1));
  auto second = send(2, 2);
  auto third = send(3, 2);
  ASSERT_GE(third.size(), 2u);
  EXPECT_TRUE(removes_one(2));
  EXPECT_TRUE(removes_one(3));
  for (const net::wire::Snapshot& part : second) ASSERT_TRUE(apply_snapshot(client, part, {}));
  server.acknowledge(2, acknowledge_snapshot(client, 2));
  auto fourth = send(4, 2);
  ASSERT_EQ(fourth.size(), 1u);
  net::DeltaKeys keys;
  ASSERT_TRUE(net::decode_snapshot(&server.history.get(2)->sent->state, fourth[0].delta, {}, &keys));
  EXPECT_TRUE(keys.empty()) << "nothing left to send: the table is quiet from here";
  EXPECT_EQ(send(5, 2).size(), 1u);
  EXPECT_EQ(server.history.get(5)->sent, server.history.get(2)->sent) << "a quiet snapshot shares its base's state";

  uint32_t removing = UINT32_MAX;
  for (const net::wire::Snapshot& part : third) {
    net::DeltaKeys k;
    ASSERT_TRUE(net::decode_snapshot(&server.history.get(1)->sent->state, part.delta, {}, &k));
    if (k.contains("units") && !k.at("units").removed.empty()) removing = part.part;
  }
  ASSERT_NE(removing, UINT32_MAX);
  server.acknowledge(3, every_part_but(third.size(), removing));
  ASSERT_EQ(server.acked, 3u);
  ASSERT_TRUE(server.history.get(3)->sent->state.at("units").items.contains(ItemKey::of(1)));
  send(6, 2);
  EXPECT_TRUE(removes_one(6));
  EXPECT_FALSE(server.history.get(6)->sent->state.at("units").items.contains(ItemKey::of(1)));
  server.acknowledge(6);
  send(7, 2);
  send(8, 2);
  EXPECT_EQ(server.history.get(8)->sent, server.history.get(6)->sent) << "quiet again";
}

TEST(ClientSnapshotsTest, MissingBaseIsSkippedQuietlyAndABadDeltaIsLogged) {
  ClientSnapshots client;
  log::set_filter(log::Filter::parse("debug"));
  log::ScopedCapture capture;
  EXPECT_FALSE(apply_snapshot(client, net::wire::Snapshot{9, 3, 1, 0, 0, 0, {}}, {}));
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_FALSE(apply_snapshot(client, net::wire::Snapshot{9, 0, 0, 0, 0, 0, {0xff, 0xff}}, {}));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].rfind("[net] snapshot 9: malformed message", 0), 0u);
  EXPECT_EQ(client.newest, 0u);
  log::set_filter(log::Filter::parse("info"));
}

}  // namespace
}  // namespace quarlo::net_plugin

