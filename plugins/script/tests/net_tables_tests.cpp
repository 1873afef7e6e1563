// Replicated tables against a real Lua game: reading one-record and list tables (keys, ends, faults),
// diffs against what was sent (owner-only included), received patches written in place, and the dirty
// read with its touches, probes and one warning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driven_game.h"
#include "ns/net/net_session.h"
#include "ns/net/net_tables.h"
#include "quarlo/net/bus.h"

namespace quarlo::script {
namespace {

using testing::DrivenGame;
using net::ItemKey;
using net::NetValue;
using net::PatchOp;

const char* kNetTablesGame = R"(quarlo = require('quarlo')
net = quarlo.net
l = {}
r = {}
units = {}
d = {}
dr = {}
net.replicate('l', l, {key = 'id'})
net.replicate('r', r)
net.replicate('units', units, {key = 'id', owner = 'owner', authority = 'owner'})
net.replicate('d', d, {key = 'id', dirty = true})
net.replicate('dr', dr, {dirty = true})
return {})";

NetSessionHandle session_of(DrivenGame& g) { return net_state_of(g.lua()); }

Result<TableDiff, std::string> diff(DrivenGame& g, const char* name, bool owner_only = false, uint32_t me = 1) {
  auto s = session_of(g)->write();
  return diff_table(g.lua(), s->tables.find(name)->second, name, owner_only, me);
}

std::vector<PatchOp> ops(DrivenGame& g, const char* name, bool owner_only = false, uint32_t me = 1) {
  auto d = diff(g, name, owner_only, me);
  EXPECT_TRUE(d) << d.error();
  return d ? d->ops : std::vector<PatchOp>{};
}

// The items a sender reads now, counting the items converted (the reader's callback).
struct Read {
  std::string error;
  std::vector<ItemKey> keys;
  int converted = 0;
};
Read read(DrivenGame& g, const char* name) {
  Read out;
  auto s = session_of(g)->write();
  auto items = read_items_for_send(g.lua(), s->tables.find(name)->second, name,
                                   [&](net::ItemFields&) { ++out.converted; });
  if (!items) {
    out.error = items.error();
  } else {
    for (const auto& [key, fields] : items->items) out.keys.push_back(key);
  }
  return out;
}

std::vector<ItemKey> keys_of(const std::vector<PatchOp>& ops) {
  std::vector<ItemKey> out;
  for (const PatchOp& op : ops) out.push_back(op.key);
  return out;
}

PatchOp upsert(ItemKey key, net::FieldPairs fields) { return PatchOp::upsert(std::move(key), std::move(fields)); }

TEST(NetTables, ReadingTablesAsItems) {
  struct Case {
    const char* fill;
    const char* table;
    const char* error;  // empty: the keys below
    std::vector<ItemKey> keys;
  };
  const std::vector<Case> cases = {
      {"l[1] = {id = 3} l[2] = {id = 'a'} l[3] = {id = -1}", "l", "", {ItemKey::of(-1), ItemKey::of(3), ItemKey::of("a")}},
      {"l[1] = {id = 2.0}", "l", "", {ItemKey::of(2)}},
      {"l[1] = {id = 1} l[2] = {id = 2} l[4] = {id = 4}", "l",
       "l[3] is nil but l[4] is not; a replicated list has no holes", {}},
      {"for i = 1, 5 do l[i] = {id = i} end l[2] = nil l[3] = nil", "l",
       "l[2] is nil but l[4] is not; a replicated list has no holes", {}},
      {"l[1] = {id = 1} l[9] = {id = 9} l[7] = {id = 7}", "l",
       "l[2] is nil but l[7] is not; a replicated list has no holes", {}},
      {"d[1] = {id = 1} d[3] = {id = 3}", "d", "d[2] is nil but d[3] is not; a replicated list has no holes", {}},
      {"l[1] = {id = 1} l[0] = {id = 0} l[-2] = {id = -2} l.x = {id = 5}", "l", "", {ItemKey::of(1)}},
      {"l.x = {id = 1}", "l", "", {}},
      {"l[1] = {hp = 1}", "l", "l[1].id is nil; a replicated item needs its key field (an integer or a string)", {}},
      {"l[1] = {id = 2.5}", "l", "l[1].id is number; a replicated item needs its key field (an integer or a string)", {}},
      {"l[1] = {id = 7} l[2] = {id = 7}", "l", "l[2].id repeats a key another item has", {}},
      {"l[1] = 5", "l", "l[1] is not a record", {}},
      {"l[1] = {}", "l", "l[1] is not a record", {}},
      {"l[1] = {id = 1, f = print}", "l", "l[1].f is a function, not plain data", {}},
      {"r[1] = 1 r[2] = 2", "r", "r is replicated as one record, but it is an array", {}},
      {"", "r", "", {ItemKey::one()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    DrivenGame g(kNetTablesGame);
    ASSERT_EQ(g.eval(c.fill), "ok:");
    Read got = read(g, c.table);
    EXPECT_EQ(got.error, c.error);
    if (!*c.error) {
      EXPECT_EQ(got.keys, c.keys);
    }
  }
}

TEST(NetTables, DiffsAgainstWhatWasSent) {
  DrivenGame g(kNetTablesGame);
  ASSERT_EQ(g.eval("l[1] = {id = 1, hp = 5, n = 1} l[2] = {id = 2, hp = 5} l[3] = {id = 3, hp = 5}"), "ok:");
  EXPECT_EQ(keys_of(ops(g, "l")), (std::vector<ItemKey>{ItemKey::of(1), ItemKey::of(2), ItemKey::of(3)}));
  EXPECT_TRUE(ops(g, "l").empty());
  struct Step {
    const char* change;
    std::vector<PatchOp> want;
  };
  const std::vector<Step> steps = {
      {"l[1].hp = 4", {upsert(ItemKey::of(1), {{"hp", NetValue(int64_t{4})}})}},
      {"l[1].hp = nil", {upsert(ItemKey::of(1), {{"hp", NetValue()}})}},
      {"l[1].n = 1.0", {upsert(ItemKey::of(1), {{"n", NetValue(1.0)}})}},
      {"table.remove(l, 2) l[1].hp = 1",
       {PatchOp::remove(ItemKey::of(2)), upsert(ItemKey::of(1), {{"hp", NetValue(int64_t{1})}})}},
      {"l[2] = nil", {PatchOp::remove(ItemKey::of(3))}},  // a nil ends the items: what follows counts as gone
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    ASSERT_EQ(g.eval(step.change), "ok:");
    EXPECT_EQ(ops(g, "l"), step.want);
  }
  // A failed read leaves what was sent, so the next good read diffs against it.
  ASSERT_EQ(g.eval("l[1].f = print"), "ok:");
  EXPECT_FALSE(diff(g, "l"));
  ASSERT_EQ(g.eval("l[1].f = nil l[1].hp = 9"), "ok:");
  EXPECT_EQ(ops(g, "l"), (std::vector<PatchOp>{upsert(ItemKey::of(1), {{"hp", NetValue(int64_t{9})}})}));
}

TEST(NetTables, AnOwnerOnlyDiffKeepsToOwnItemsAndNeverGivesOneAway) {
  DrivenGame g(kNetTablesGame);
  ASSERT_EQ(g.eval("units[1] = {id = 1, owner = 2, hp = 5} units[2] = {id = 2, owner = 3, hp = 5}"), "ok:");
  EXPECT_EQ(keys_of(ops(g, "units", true, 2)), (std::vector<ItemKey>{ItemKey::of(1)}));
  ASSERT_EQ(g.eval("units[2].hp = 1 units[1].hp = 4"), "ok:");
  EXPECT_EQ(ops(g, "units", true, 2), (std::vector<PatchOp>{upsert(ItemKey::of(1), {{"hp", NetValue(int64_t{4})}})}));
  // Handing the item to peer 3 would read as a Remove of it; it is left out instead, and named.
  ASSERT_EQ(g.eval("units[1].owner = 3"), "ok:");
  for (int i = 0; i < 2; ++i) {
    auto d = diff(g, "units", true, 2);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->ops.empty());
    EXPECT_EQ(d->owner_changes, (std::vector<ItemKey>{ItemKey::of(1)}));
  }
  ASSERT_EQ(g.eval("units[1].owner = 2 units[1].hp = 3"), "ok:");
  EXPECT_EQ(ops(g, "units", true, 2), (std::vector<PatchOp>{upsert(ItemKey::of(1), {{"hp", NetValue(int64_t{3})}})}));
}

// Peer 2's own diff never sends others' items; what the game did to them is undone from what was last
// received: a changed field, a field added, an item removed, an item made up.
TEST(NetTables, AnOwnerOnlyDiffUndoesTheGamesWritesToOthersItems) {
  DrivenGame g(kNetTablesGame);
  auto received = apply_patch_to_table(g.lua(), *session_of(g), "units",
                                       {upsert(ItemKey::of(1), {{"hp", NetValue(int64_t{5})}, {"id", NetValue(int64_t{1})},
                                                                {"owner", NetValue(int64_t{2})}}),
                                        upsert(ItemKey::of(2), {{"hp", NetValue(int64_t{5})}, {"id", NetValue(int64_t{2})},
                                                                {"owner", NetValue(int64_t{3})}}),
                                        upsert(ItemKey::of(4), {{"id", NetValue(int64_t{4})}})});
  ASSERT_TRUE(received && *received);
  ASSERT_EQ(g.eval("units[1].hp = 4 units[2].hp = 1 units[2].x = 7 units[3] = {id = 9, owner = 3}"), "ok:");
  auto d = diff(g, "units", true, 2);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ops, (std::vector<PatchOp>{upsert(ItemKey::of(1), {{"hp", NetValue(int64_t{4})}})}));
  EXPECT_EQ(d->undo, (std::vector<PatchOp>{PatchOp::remove(ItemKey::of(9)),
                                           upsert(ItemKey::of(2), {{"hp", NetValue(int64_t{5})}, {"x", NetValue()}}),
                                           upsert(ItemKey::of(4), {{"id", NetValue(int64_t{4})}})}));
  // An item the game now calls its own is no undo: it goes to the server, which decides.
  ASSERT_EQ(g.eval("units[2] = {id = 2, owner = 2, hp = 5}"), "ok:");
  d = diff(g, "units", true, 2);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ops, (std::vector<PatchOp>{upsert(ItemKey::of(2), {{"owner", NetValue(int64_t{2})}})}));
  EXPECT_EQ(d->undo, (std::vector<PatchOp>{PatchOp::remove(ItemKey::of(9)), upsert(ItemKey::of(4), {{"id", NetValue(int64_t{4})}})}));
}

TEST(NetTables, ReceivedPatchesAreWrittenInPlace) {
  DrivenGame g(kNetTablesGame);
  auto cell = session_of(g);
  ASSERT_EQ(g.eval("kept = l l[1] = {id = 1, hp = 1} l[2] = {id = 2.0, hp = 2} l[3] = {id = 'c', hp = 3}"), "ok:");
  struct Step {
    std::vector<PatchOp> ops;
    const char* want;  // the list as ids and hp
  };
  auto list = "local s = {} for i, it in ipairs(kept) do s[#s + 1] = tostring(it.id) .. ':' .. tostring(it.hp) end "
              "return table.concat(s, ' '), #kept";
  const std::vector<Step> steps = {
      {{PatchOp::remove(ItemKey::of(2))}, "ok: 1:1 c:3, 2"},
      {{upsert(ItemKey::of(9), {{"id", NetValue(int64_t{9})}})}, "ok: 1:1 c:3 9:nil, 3"},
      {{upsert(ItemKey::of("c"), {{"hp", NetValue()}})}, "ok: 1:1 c:nil 9:nil, 3"},
      {{PatchOp::remove(ItemKey::of(77))}, "ok: 1:1 c:nil 9:nil, 3"},
      {{PatchOp::reset(), upsert(ItemKey::of(5), {{"id", NetValue(int64_t{5})}, {"hp", NetValue(int64_t{50})}})},
       "ok: 5:50, 1"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.want);
    auto applied = apply_patch_to_table(g.lua(), *cell, "l", step.ops);
    ASSERT_TRUE(applied && *applied);
    EXPECT_EQ(g.eval(list), step.want);
  }
  // What arrived is what was sent: nothing goes back.
  EXPECT_TRUE(ops(g, "l").empty());
  // A one-record table: Upsert writes its fields, Remove and Reset empty the same table.
  ASSERT_EQ(g.eval("keep_r = r r.old = 1"), "ok:");
  ASSERT_TRUE(*apply_patch_to_table(g.lua(), *cell, "r", {upsert(ItemKey::one(), {{"score", NetValue(int64_t{7})}})}));
  EXPECT_EQ(g.eval("return keep_r.old, keep_r.score"), "ok: 1, 7");
  ASSERT_TRUE(*apply_patch_to_table(g.lua(), *cell, "r", {PatchOp::reset()}));
  EXPECT_EQ(g.eval("return next(keep_r)"), "ok: nil");
  auto undeclared = apply_patch_to_table(g.lua(), *cell, "nope", {PatchOp::reset()});
  ASSERT_TRUE(undeclared);
  EXPECT_FALSE(*undeclared);
}

TEST(NetTables, ADirtyTableRereadsTouchedNewAndProbedItems) {
  DrivenGame g(kNetTablesGame);
  ASSERT_EQ(g.eval("for i = 1, 10 do d[i] = {id = i, hp = 0} end"), "ok:");
  EXPECT_EQ(read(g, "d").converted, 10);  // first read: everything
  EXPECT_EQ(read(g, "d").converted, 2);   // nothing touched: the two probes
  ASSERT_EQ(g.eval("d[7].hp = 1 net.touch('d', d[7])"), "ok:");
  EXPECT_EQ(read(g, "d").converted, 3);
  ASSERT_EQ(g.eval("net.touch('d')"), "ok:");
  EXPECT_EQ(read(g, "d").converted, 10);
  ASSERT_EQ(g.eval("net.touch('d', {}) d[3] = {id = 3, hp = 0}"), "ok:");  // a stranger's mark; a new table
  EXPECT_EQ(read(g, "d").converted, 3);
  EXPECT_FALSE(g.log.contains("changed without net.touch"));

  // Forgotten touches are found by the walking probes and warned about once per table.
  auto sent = ops(g, "d");
  ASSERT_EQ(g.eval("d[5].hp = 9 d[9].hp = 9"), "ok:");
  std::vector<PatchOp> found;
  for (int i = 0; i < 5; ++i) {
    for (PatchOp& op : ops(g, "d")) found.push_back(std::move(op));
  }
  EXPECT_EQ(keys_of(found), (std::vector<ItemKey>{ItemKey::of(5), ItemKey::of(9)}));
  int warnings = 0;
  for (const std::string& m : g.log.messages()) warnings += m.find("changed without net.touch") != std::string::npos;
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(g.log.contains(
      "[net] d[5] changed without net.touch(\"d\", item); a dirty = true table re-reads only touched items"));

  // A failed read makes the next one read everything.
  ASSERT_EQ(g.eval("d[11] = {id = 1}"), "ok:");
  EXPECT_EQ(read(g, "d").error, "d[11].id repeats a key another item has");
  ASSERT_EQ(g.eval("d[11] = nil"), "ok:");
  EXPECT_EQ(read(g, "d").converted, 10);
}

TEST(NetTables, DirtyEdgesOfOneItemNoItemsAndOneRecord) {
  DrivenGame g(kNetTablesGame);
  ASSERT_EQ(g.eval("d[1] = {id = 1, hp = 0}"), "ok:");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read(g, "d").converted, 1);  // one item: probed at every read
  ASSERT_EQ(g.eval("d[1] = nil"), "ok:");
  EXPECT_TRUE(read(g, "d").keys.empty());
  EXPECT_EQ(session_of(g)->read()->tables.find("d")->second.dirty_state.cursor, 2u);

  ASSERT_EQ(g.eval("dr.score = 1"), "ok:");
  EXPECT_EQ(ops(g, "dr").size(), 1u);
  ASSERT_EQ(g.eval("dr.score = 2"), "ok:");
  EXPECT_TRUE(ops(g, "dr").empty());  // no probes for one record: unseen until touched
  ASSERT_EQ(g.eval("net.touch('dr', dr)"), "ok:");
  EXPECT_EQ(ops(g, "dr"), (std::vector<PatchOp>{upsert(ItemKey::one(), {{"score", NetValue(int64_t{2})}})}));
}

// A dirty read compares only what changed since the previous read; with every change touched, its
// diffs must be those of a full read of the same list, through moves, key swaps, repeats and faults.
TEST(NetTables, ATouchedDirtyTableDiffsAsAFullReadDoes) {
  const char* game = R"(net = require('quarlo').net
m = {}
for i = 1, 12 do m[i] = {id = i, hp = i} end
net.replicate('full', m, {key = 'id'})
net.replicate('dirty', m, {key = 'id', dirty = true})
function edit(...) for _, it in ipairs({...}) do net.touch('dirty', it) end end
return {})";
  struct Step {
    const char* edit;
    const char* error;  // of both reads, the table named "T"; empty: the reads succeed
    bool full_read_first = false;  // the capture's read of the dirty table comes between two diffs
  };
  const std::vector<Step> steps = {
      {"", ""},
      {"m[2].hp = 20 m[9].hp = 90 edit(m[2], m[9])", ""},
      {"m[3].id = 100 edit(m[3])", ""},
      {"m[4].id, m[5].id = m[5].id, m[4].id edit(m[4], m[5])", ""},
      {"table.insert(m, 4, {id = 50, hp = 1})", ""},
      {"table.remove(m, 2)", ""},
      {"m[5] = {id = m[5].id, hp = m[5].hp}", ""},
      {"local last = table.remove(m) m[#m + 1] = {id = last.id, hp = 7}", ""},
      {"m[#m + 1] = m[1]", "T[13].id repeats a key another item has"},
      {"m[#m] = nil", ""},
      {"m[2].id = m[1].id m[6] = 'x' edit(m[2])", "T[2].id repeats a key another item has"},
      {"m[2].id = 2 m[6] = {id = 6}", ""},
      {"m[8] = {hp = 1}", "T[8].id is nil; a replicated item needs its key field (an integer or a string)"},
      {"m[8].id = 'eight' m[1].hp = nil edit(m[1])", "", true},
      {"m[10].hp = 11 net.touch('dirty')", ""},
      {"m[#m + 1] = {id = 'new'} m[1], m[2] = m[2], m[1] edit(m[1], m[2])", ""},
      {"for i = #m, 1, -1 do m[i] = nil end", ""},
      {"for i = 1, 5 do m[i] = {id = i * 3} end", ""},
  };
  DrivenGame g(game);
  auto named = [](std::string text, const char* name) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) text.replace(at, strlen(name), "T");
    return text;
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.edit);
    ASSERT_EQ(g.eval(step.edit), "ok:");
    if (step.full_read_first) EXPECT_EQ(read(g, "dirty").error, "");
    auto full = diff(g, "full");
    auto dirty = diff(g, "dirty");
    if (*step.error != '\0') {
      ASSERT_FALSE(full);
      ASSERT_FALSE(dirty);
      EXPECT_EQ(named(full.error(), "full"), step.error);
      EXPECT_EQ(named(dirty.error(), "dirty"), step.error);
      continue;
    }
    ASSERT_TRUE(full) << full.error();
    ASSERT_TRUE(dirty) << dirty.error();
    EXPECT_EQ(dirty->ops, full->ops);
  }
  EXPECT_FALSE(g.log.contains("changed without net.touch"));
}

}  // namespace
}  // namespace quarlo::script
