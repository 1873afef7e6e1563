#include <gtest/gtest.h>

#include "quarlo/net/interp.h"

namespace quarlo::net {
namespace {

LerpOptions options(LerpFields::Kind kind, double snap = 1000, double max_extrapolation = 3) {
  return LerpOptions{LerpFields{kind, {}}, snap, max_extrapolation};
}

Table one_item(NetMap fields) {
  Table t;
  t.items[ItemKey::of(1)] = std::move(fields);
  return t;
}

NetValue x_of(const Table& t) { return *t.items.at(ItemKey::of(1)).find("x"); }

TEST(Interp, DistancesAndBlends) {
  EXPECT_EQ(value_distance(2, 3.5), 1.5);
  EXPECT_EQ(value_distance(NetMap{{"x", 0}, {"y", 0}}, NetMap{{"x", 3}, {"y", 4}, {"z", 9}}), 5.0);
  EXPECT_EQ(value_distance(NetMap{{"s", "a"}}, NetMap{{"s", "b"}}), std::nullopt);
  EXPECT_EQ(value_distance("a", 1.0), std::nullopt);
  EXPECT_EQ(value_distance(NetList{1}, NetList{2}), std::nullopt);
  EXPECT_EQ(lerp_value(2, 4, 0.5), NetValue(3.0));
  EXPECT_EQ(lerp_value(NetMap{{"x", 0}, {"tag", "s"}}, NetMap{{"x", 10}, {"tag", "t"}, {"extra", 1}}, 0.25),
            NetValue(NetMap{{"x", 2.5}, {"tag", "s"}}));
  EXPECT_EQ(lerp_value("a", "b", 0.5), NetValue("a"));
  LerpFields named{LerpFields::Kind::Named, {"x", "y"}};
  EXPECT_TRUE(is_lerp_field(named, "x"));
  EXPECT_FALSE(is_lerp_field(named, "z"));
  EXPECT_TRUE(is_lerp_field({LerpFields::Kind::All, {}}, "anything"));
  EXPECT_FALSE(is_lerp_field({}, "x"));
  EXPECT_EQ(lerp_distance({{"x", 0}, {"y", 0}}, {{"x", 3}, {"y", 4}}, named), 5.0);
  EXPECT_EQ(lerp_distance({{"z", 0}}, {{"z", 3}}, named), 0.0);
}

TEST(Interp, ItemsSnapWhenTheyMoveTooFar) {
  LerpOptions o = options(LerpFields::Kind::All, 5);
  BlendedItem early = interpolate_item({{"x", 0}}, {{"x", 100}}, o, 0.4);
  EXPECT_TRUE(early.jumped);
  EXPECT_EQ(*early.fields.find("x"), NetValue(0));
  EXPECT_EQ(*interpolate_item({{"x", 0}}, {{"x", 100}}, o, 0.5).fields.find("x"), NetValue(100));
  BlendedItem ex = extrapolate_item({{"x", 0}}, {{"x", 100}}, o, 1.3);
  EXPECT_TRUE(ex.jumped);
  EXPECT_EQ(*ex.fields.find("x"), NetValue(100));
}

TEST(Interp, TableSampling) {
  std::vector<SnapshotEntry> entries{{10, one_item({{"x", 0}, {"s", "old"}})}, {20, one_item({{"x", 10}, {"s", "new"}})}};
  std::set<ItemKey> jumps;
  LerpOptions all = options(LerpFields::Kind::All);
  struct Case {
    LerpOptions opts;
    double r;
    NetValue x;
  } cases[] = {
      {all, 12.5, 2.5},  // alpha 0.25
      {all, 25, 13.0},   // factor 1 + min(5, 3) / 10
      {all, 20, 10},     // factor 1: the newest values as they are
      {all, 5, 0},
      {all, 10, 0},
      {options(LerpFields::Kind::Off), 15, 0},
      {options(LerpFields::Kind::Off), 5, 0},
      {options(LerpFields::Kind::Off), 20, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(x_of(interpolate_table(entries, c.opts, jumps, c.r)), c.x) << c.r;
  EXPECT_EQ(*interpolate_table(entries, all, jumps, 12.5).items.at(ItemKey::of(1)).find("s"), NetValue("old"));
  EXPECT_EQ(*interpolate_table(entries, all, jumps, 25).items.at(ItemKey::of(1)).find("s"), NetValue("new"));
  EXPECT_TRUE(jumps.empty());
  EXPECT_TRUE(interpolate_table({}, all, jumps, 3).items.empty());

  // Items only the newer entry holds appear when it is reached; a jump is recorded.
  std::vector<SnapshotEntry> three{{10, one_item({{"x", 0}})}, {20, one_item({{"x", 100}})}, {30, one_item({{"x", 100}})}};
  three[2].second.items[ItemKey::of(2)] = {{"x", 1}};
  Table mid = interpolate_table(three, options(LerpFields::Kind::All, 5), jumps, 15);
  EXPECT_EQ(x_of(mid), NetValue(100));
  EXPECT_FALSE(mid.items.contains(ItemKey::of(2)));
  EXPECT_TRUE(jumps.contains(ItemKey::of(1)));
  EXPECT_TRUE(interpolate_table(three, all, jumps, 30).items.contains(ItemKey::of(2)));
}

// With every item in its snapshot's own state, sampling received states is sampling the table.
TEST(Interp, ReceivedStatesOfFreshSnapshotsSampleAsTheTable) {
  std::vector<SnapshotEntry> three{{10, one_item({{"x", 0}})}, {20, one_item({{"x", 100}})}, {30, one_item({{"x", 120}})}};
  three[2].second.items[ItemKey::of(2)] = {{"x", 1}};
  std::vector<ReceivedEntry> received;
  for (const SnapshotEntry& e : three) received.push_back({e.first, &e.second, nullptr});
  for (LerpOptions o : {options(LerpFields::Kind::All), options(LerpFields::Kind::All, 5), options(LerpFields::Kind::Off)}) {
    for (double r : {5.0, 10.0, 12.5, 20.0, 29.0, 30.0, 31.5, 40.0}) {
      std::set<ItemKey> want_jumps, got_jumps;
      EXPECT_EQ(interpolate_received(received, o, got_jumps, r), interpolate_table(three, o, want_jumps, r)) << r;
      EXPECT_EQ(got_jumps, want_jumps) << r;
    }
  }
}

// An item a snapshot did not refresh blends between the states of it received, at their own ticks,
// never toward an older state; past its newest state it holds there unless the newest two snapshots
// both refreshed it.
TEST(Interp, HeldItemsBlendOnlyBetweenTheirReceivedStates) {
  Table t10 = one_item({{"x", 0}}), t13 = one_item({{"x", -10}}), t16 = one_item({{"x", 30}});
  t10.items[ItemKey::of(2)] = {{"x", 0}};
  t13.items[ItemKey::of(2)] = {{"x", 3}};
  t16.items[ItemKey::of(2)] = {{"x", 6}};
  std::vector<uint64_t> ticks13{7, 13}, ticks16{16, 16};  // item 1 at 13 shows an older state (tick 7)
  std::vector<ReceivedEntry> e{{10, &t10, nullptr}, {13, &t13, &ticks13}, {16, &t16, &ticks16}};
  std::set<ItemKey> jumps;
  LerpOptions all = options(LerpFields::Kind::All);
  auto at = [&](double r, int64_t item) { return *interpolate_received(e, all, jumps, r).items.at(ItemKey::of(item)).find("x"); };
  EXPECT_EQ(at(13, 1), NetValue(15.0));  // halfway from 0 at tick 10 to 30 at tick 16
  EXPECT_EQ(at(12, 1), NetValue(10.0));
  EXPECT_EQ(at(14.5, 2), NetValue(4.5));
  EXPECT_EQ(at(18, 2), NetValue(8.0));  // both newest refreshed it: 6 + 3 x 2/3
  std::vector<uint64_t> held16{16, 13};
  e[2].item_ticks = &held16;
  EXPECT_EQ(at(18, 2), NetValue(6));  // its newest state is older than the newest snapshot: it holds
  EXPECT_EQ(at(14.5, 2), NetValue(3));
}

// Sampling builds a record only for an item whose lerp fields take another value: one that stands still
// between its states shares the buffered record, and a moving one gets a record of its own that a copy
// shares again (what the presentation keeps each frame costs the items that move).
TEST(Interp, AnItemThatDoesNotMoveSharesItsRecord) {
  const std::string name(200, 'n');
  auto state = [&](double x1, double x2) {
    Table t;
    t.items[ItemKey::of(1)] = {{"name", name}, {"x", x1}};
    t.items[ItemKey::of(2)] = {{"name", name}, {"x", x2}};
    return t;
  };
  Table t10 = state(0, 5), t20 = state(10, 5), t30 = state(20, 5);
  std::vector<ReceivedEntry> e{{10, &t10, nullptr}, {20, &t20, nullptr}, {30, &t30, nullptr}};
  LerpOptions all = options(LerpFields::Kind::All);
  for (double r : {15.0, 32.0}) {  // between two states, and past the newest
    SCOPED_TRACE(r);
    std::set<ItemKey> jumps;
    Table shown = interpolate_received(e, all, jumps, r);
    const NetMap& still = shown.items.at(ItemKey::of(2));
    EXPECT_TRUE(still.shares_entries_with(t10.items.at(ItemKey::of(2))) || still.shares_entries_with(t20.items.at(ItemKey::of(2))) ||
                still.shares_entries_with(t30.items.at(ItemKey::of(2))));
    const NetMap& moving = shown.items.at(ItemKey::of(1));
    EXPECT_EQ(*moving.find("x"), NetValue(r == 15.0 ? 5.0 : 22.0));
    NetMap copy = moving;
    EXPECT_TRUE(copy.shares_entries_with(moving));
  }
}

TEST(InterpDeathTest, TicksMustAscend) {
  std::vector<SnapshotEntry> entries{{20, {}}, {20, {}}};
  std::set<ItemKey> jumps;
  EXPECT_DEATH(interpolate_table(entries, options(LerpFields::Kind::All), jumps, 20), "ascending");
}

}  // namespace
}  // namespace quarlo::net
