// state_changes_tests.cpp: a snapshot notice's changes, folded into the state of the notice before it,
// give the new state exactly, items and ticks, whether a few keys come and go (written in place) or many
// (the table rebuilt once), and the records that did not change are the ones the receiver had.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "quarlo/net/snapshot_changes.h"
#include "state_changes.h"

namespace quarlo::net_plugin {
namespace {

using net::ItemKey;

// Items `from`..`to` (every `step`-th), item i holding x = i + shift, all at `tick` but the items that
// `older` names, which are at tick 1.
net::TickedTables state(int64_t from, int64_t to, int64_t step, double shift, uint64_t tick, std::set<int64_t> older = {}) {
  net::TickedTable t;
  for (int64_t i = from; i <= to; i += step) {
    t.table.items[ItemKey::of(i)] = net::ItemFields{{"x", static_cast<double>(i) + shift}};
    t.ticks.push_back(older.contains(i) ? 1 : tick);
  }
  return {{"units", std::move(t)}};
}

TickedState ticked_state(const net::TickedTables& tables) {
  TickedState out;
  for (const auto& [name, t] : tables) out.state[name] = t.table, out.ticks[name] = t.ticks;
  return out;
}

TEST(StateChanges, FoldedIntoTheStateBeforeTheyGiveTheNewOne) {
  struct Case {
    const char* what;
    net::TickedTables from, to;
    size_t written, removed;
  };
  const std::vector<Case> cases{
      {"nothing changed", state(1, 100, 1, 0, 5), state(1, 100, 1, 0, 5), 0, 0},
      {"one item moved", state(1, 100, 1, 0, 5), [] { auto s = state(1, 100, 1, 0, 5); s["units"].table.items[ItemKey::of(40)] = {{"x", -1.0}}; return s; }(), 1, 0},
      {"only ticks changed", state(1, 100, 1, 0, 5, {3, 4}), state(1, 100, 1, 0, 5), 2, 0},
      {"a few keys in and out", state(1, 100, 2, 0, 5), [] { auto s = state(1, 100, 2, 0, 5); s["units"].table.items.erase(ItemKey::of(51)); s["units"].ticks.pop_back(); return s; }(), 0, 1},
      {"many keys in between", state(1, 100, 2, 0, 5), state(1, 100, 1, 0, 6, {1, 3}), 100, 0},
      {"many keys out", state(1, 100, 1, 0, 5), state(1, 100, 3, 0, 5), 0, 66},
      {"from nothing", {}, state(1, 100, 1, 0.5, 5), 100, 0},
      {"a table gone", state(1, 10, 1, 0, 5), {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net::notice::Snapshot notice{6, 0, 0, 0, 0, false, state_changes(ticked_state(c.from), ticked_state(c.to))};
    size_t written = 0, removed = 0;
    for (const auto& [name, changes] : notice.tables) written += changes.written.size(), removed += changes.removed.size();
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(removed, c.removed);
    net::TickedTables got = c.from;
    net::apply_snapshot_changes(got, notice);
    EXPECT_EQ(got, c.to);
    if (got.contains("units") && c.from.contains("units")) {  // what the notice left out kept its record
      std::set<ItemKey> listed;
      for (const net::SnapshotItem& item : notice.tables.at("units").written) listed.insert(item.key);
      for (const auto& [key, fields] : got.at("units").table.items)
        if (!listed.contains(key)) EXPECT_TRUE(fields.shares_entries_with(c.from.at("units").table.items.at(key)));
    }
  }
}

TEST(StateChanges, AWholeNoticeStartsFromEmptyTables) {
  net::TickedTables got = state(1, 50, 1, 0, 3);
  got["other"] = got["units"];
  net::notice::Snapshot notice{6, 0, 0, 0, 0, true, state_changes({}, ticked_state(state(10, 20, 1, 1, 6)))};
  net::apply_snapshot_changes(got, notice);
  EXPECT_EQ(got, state(10, 20, 1, 1, 6));
}

}  // namespace
}  // namespace quarlo::net_plugin
