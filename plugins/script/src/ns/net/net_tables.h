// net_tables.h: a bound Lua table read as items by key, diffed against what was sent, and received
// patches written back into the game's own table objects.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "ns/net/net_session.h"
#include "quarlo/core/result.h"
#include "quarlo/net/table.h"

struct lua_State;

namespace quarlo::script {

using TableRead = Result<net::Table, std::string>;
// Rewrites one freshly read item's fields in place (the snapshot capture fits them to its schema).
using OnItemRead = std::function<void(net::ItemFields&)>;

// Every item of the bound table now: a one-record table as the key One, a list table's items 1, 2, ...
// by each item's key field (a nil with an item after it is a fault). Raw reads only; the first fault is
// the message. Each freshly read item goes through `on_read` (when given). With `like`, an item equal to
// `like`'s item of its key takes that item's record: one whose Lua table still converts to that record
// is not converted at all, so an unchanged item costs a walk of its fields and the read keeps its own
// copy only of what differs (presentation compares the whole table every frame, the snapshot capture
// every send tick). `like` holds items as `on_read` left them.
[[nodiscard]] TableRead read_table_items(lua_State* L, const ReplicatedTable& table, std::string_view name,
                                         const net::Table* like = nullptr, const OnItemRead* on_read = nullptr);
// What a sender reads: the dirty read for a dirty = true table, else every item (read against `like`),
// each passed to `on_read` (may be empty) in key order.
[[nodiscard]] TableRead read_items_for_send(lua_State* L, ReplicatedTable& table, std::string_view name,
                                            const OnItemRead& on_read, const net::Table* like = nullptr);
// The dirty read of a dirty = true table: touched, new and two probed items are converted, the rest come
// from the cache. Logs the forgotten-touch warning once per table.
[[nodiscard]] TableRead dirty_marks(lua_State* L, ReplicatedTable& table, std::string_view name,
                                    const OnItemRead& on_read);
// One item a dirty read changed since the table's previous read: its key and fields then and now
// (a missing key: the item is new, or gone).
struct DirtyChange {
  std::optional<net::ItemKey> was;
  net::ItemFields before;
  std::optional<net::ItemKey> now;
  net::ItemFields after;
};
// The dirty read as what it changed, given the items of the table's previous read (`previous`, its
// keys checked for repeats); the same faults as `dirty_marks`.
[[nodiscard]] Result<std::vector<DirtyChange>, std::string> read_dirty_changes(lua_State* L, ReplicatedTable& table,
                                                                             std::string_view name,
                                                                             const net::ItemMap& previous);
// Drops the dirty cache's references (a table declared again, or a session going away).
void release_dirty_cache(lua_State* L, DirtyState& dirty);

// The fault of a bound list (absolute stack index `t`) whose sequence ends with a nil at `nil_at` but
// which holds a positive integer key past it; none for a sequence.
std::optional<std::string> list_hole(lua_State* L, int t, std::string_view name, uint64_t nil_at);

// One list item at stack index `item`: its key (by the key field) and its fields.
[[nodiscard]] Result<std::pair<net::ItemKey, net::ItemFields>, std::string> read_list_item(
    lua_State* L, int item, std::string_view table_name, uint64_t index, const std::string& key_field);

struct TableDiff {
  std::vector<net::PatchOp> ops;
  // Own items whose owner field now names another peer: left out of the diff (the server refuses the
  // change, and a Remove would delete the item for everyone).
  std::vector<net::ItemKey> owner_changes;
  // With `owner_only`: what puts others' items that the game changed, added or removed back as they
  // were last received; only the server changes them.
  std::vector<net::PatchOp> undo;
};
// The operations that turn `sent` into the items read now, which become `sent`. With `owner_only`
// only this peer's own items (owner field = me) are compared. A read fault leaves `sent` as it was.
[[nodiscard]] Result<TableDiff, std::string> diff_table(lua_State* L, ReplicatedTable& table, std::string_view name,
                                                        bool owner_only, uint32_t me);

// A received patch: into `sent` first, then into the bound Lua table in place (Reset empties the same
// table object, Remove keeps a list contiguous, an Upsert of an unknown key appends). False for a
// table name that is not declared. The first Lua error ends the writing and is returned.
[[nodiscard]] Result<bool, ScriptError> apply_patch_to_table(lua_State* L, SessionCell& cell, std::string_view name,
                                                             const std::vector<net::PatchOp>& ops);
// The writing half alone, for the table under registry reference `table_ref` (key empty: one record).
[[nodiscard]] Result<void, ScriptError> write_patch_to_lua(lua_State* L, int table_ref, const std::string& key,
                                                           const std::vector<net::PatchOp>& ops);

// A key as messages show it: an integer in decimal, a string quoted.
std::string item_key_text(const net::ItemKey& key);

// Stops the collector for a scope, so no finaliser of game code runs while the session is borrowed
// around raw table reads and reference bookkeeping.
class CollectorPause {
 public:
  explicit CollectorPause(lua_State* L);
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;
  ~CollectorPause();

 private:
  lua_State* L_;
  bool was_running_;
};

}  // namespace quarlo::script
