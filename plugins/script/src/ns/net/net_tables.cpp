// net_tables.cpp: reading a bound table as items, diffing it against what was sent, writing received
// patches back.
//
// Reads are raw (no metamethod runs), so a diff runs no game code while the session is borrowed. The
// writer keeps the game's table objects: Reset clears the same table, Remove shifts the later items
// down. Finding an item by key is a scan of the list; a patch that names many keys (the full state a
// joining client receives) would make that quadratic, so the writer builds an index from key to
// position once per patch and keeps it while it is exact, falling back to the scan when it is not.
#include "ns/net/net_tables.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "ns/net/net_api.h"
#include "ns/net/net_values.h"

namespace quarlo::script {
namespace {

using net::ItemFields;
using net::ItemKey;
using net::PatchOp;

// The key an item's key field holds (the value on top of the stack), when it names one.
std::optional<ItemKey> key_of_field(lua_State* L) {
  if (lua_isinteger(L, -1)) return ItemKey::of(static_cast<int64_t>(lua_tointeger(L, -1)));
  if (lua_type(L, -1) == LUA_TNUMBER) {
    double x = lua_tonumber(L, -1);
    if (x == std::trunc(x) && std::fabs(x) < 9e15) return ItemKey::of(static_cast<int64_t>(x));
    return std::nullopt;
  }
  if (lua_type(L, -1) != LUA_TSTRING) return std::nullopt;
  size_t n = 0;
  const char* text = lua_tolstring(L, -1, &n);
  return ItemKey::of(std::string(text, n));
}

// `like`'s record of `key` when the item at the top of the stack converts to it unchanged, else null.
// `next` is where `key` is looked for first (a list read in key order finds each item there), and
// becomes the place after it.
const ItemFields* unchanged_record(lua_State* L, const net::Table& like, const ItemKey& key, size_t& next) {
  auto same = next < like.items.size() && (like.items.begin() + static_cast<ptrdiff_t>(next))->first == key
                  ? like.items.begin() + static_cast<ptrdiff_t>(next)
                  : like.items.find(key);
  if (same == like.items.end()) return nullptr;
  next = static_cast<size_t>(same - like.items.begin()) + 1;
  return lua_matches_record(L, -1, same->second) ? &same->second : nullptr;
}

// A freshly read item's fields, rewritten by `on_read`; then, when `like` holds them as they are, its record.
void settle_item(const ItemKey& key, ItemFields& fields, const net::Table* like, const OnItemRead* on_read) {
  if (on_read) (*on_read)(fields);
  if (!like) return;
  auto same = like->items.find(key);
  if (same != like->items.end() && same->second == fields) fields = same->second;
}

TableRead read_one_record(lua_State* L, int t, std::string_view name, const net::Table* like,
                          const OnItemRead* on_read) {
  net::Table out;
  if (like) {
    size_t next = 0;
    if (const ItemFields* same = unchanged_record(L, *like, ItemKey::one(), next)) {
      out.items[ItemKey::one()] = *same;
      return out;
    }
  }
  NetValueResult value = lua_to_net_value(L, t, name);
  if (!value) return err(std::move(value).error());
  if (net::NetMap* record = value->as_map()) {
    out.items[ItemKey::one()] = std::move(*record);
  } else if (const net::NetList* list = value->as_list(); list && list->empty()) {
    out.items[ItemKey::one()] = ItemFields{};
  } else {
    return err(fmt::format("{} is replicated as one record, but it is an array", name));
  }
  settle_item(ItemKey::one(), out.items.begin()->second, like, on_read);
  return out;
}

TableRead read_list(lua_State* L, int t, std::string_view name, const std::string& key, const net::Table* like,
                    const OnItemRead* on_read) {
  net::Table out;
  size_t next = 0;  // in `like`
  if (like) out.items.reserve(like->items.size());
  auto repeated = [&](lua_Integer i) { return fmt::format("{}[{}].{} repeats a key another item has", name, i, key); };
  for (lua_Integer i = 1;; ++i) {
    if (lua_rawgeti(L, t, i) == LUA_TNIL) {
      lua_pop(L, 1);
      if (auto hole = list_hole(L, t, name, static_cast<uint64_t>(i))) return err(std::move(*hole));
      break;
    }
    if (like && lua_type(L, -1) == LUA_TTABLE) {
      lua_pushlstring(L, key.data(), key.size());
      lua_rawget(L, -2);
      std::optional<ItemKey> k = key_of_field(L);
      lua_pop(L, 1);
      const ItemFields* same = k ? unchanged_record(L, *like, *k, next) : nullptr;
      if (same) {
        lua_pop(L, 1);
        if (!out.items.try_emplace(std::move(*k), *same).second) return err(repeated(i));
        continue;
      }
    }
    auto item = read_list_item(L, -1, name, static_cast<uint64_t>(i), key);
    lua_pop(L, 1);
    if (!item) return err(std::move(item).error());
    settle_item(item->first, item->second, like, on_read);
    auto [at, fresh] = out.items.try_emplace(std::move(item->first), std::move(item->second));
    if (!fresh) return err(repeated(i));
  }
  return out;
}

// The diff of a dirty table whose `sent` holds its previous read: only the items that read changed
// can differ, so only they are compared and brought up to date in `sent`.
Result<TableDiff, std::string> diff_dirty_changes(lua_State* L, ReplicatedTable& table, std::string_view name) {
  auto changes = read_dirty_changes(L, table, name, table.sent.items);
  if (!changes) return err(std::move(changes).error());
  net::Table before;
  net::Table after;
  for (DirtyChange& c : *changes) {
    if (c.was) before.items.try_emplace(std::move(*c.was), std::move(c.before));
    if (c.now) after.items.try_emplace(std::move(*c.now), std::move(c.after));
  }
  TableDiff out;
  out.ops = net::Table::diff(before, after);
  net::ItemMap& sent = table.sent.items;
  for (const auto& [key, fields] : before.items) {
    if (!after.items.contains(key)) sent.erase(key);
  }
  for (auto& [key, fields] : after.items) sent.insert_or_assign(key, std::move(fields));
  return out;
}

bool is_own(const ItemFields& fields, const std::string& owner, uint32_t me) {
  const net::NetValue* value = fields.find(owner);
  if (value == nullptr) return false;
  std::optional<int64_t> id = value->as_integer();
  return id && *id == static_cast<int64_t>(me);
}

// The key field value at the top of the stack matches `key`.
bool key_matches(lua_State* L, const ItemKey& key) {
  if (const int64_t* i = std::get_if<int64_t>(&key.v)) {
    if (lua_isinteger(L, -1)) return lua_tointeger(L, -1) == *i;
    return lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == static_cast<double>(*i);
  }
  if (const std::string* s = std::get_if<std::string>(&key.v)) {
    if (lua_type(L, -1) != LUA_TSTRING) return false;
    size_t n = 0;
    const char* text = lua_tolstring(L, -1, &n);
    return std::string_view(text, n) == *s;
  }
  return false;
}

struct KeyHash {
  size_t operator()(const ItemKey& key) const {
    if (const int64_t* i = std::get_if<int64_t>(&key.v)) return std::hash<int64_t>{}(*i);
    if (const std::string* s = std::get_if<std::string>(&key.v)) return std::hash<std::string>{}(*s);
    return 0;
  }
};

// Positions of a bound list's items by key, built on first use within one patch. Not exact when a
// float key field too large to name one integer is present: then every lookup scans.
class ListIndex {
 public:
  // `arriving`: how many items the patch may add, so the index is sized once.
  ListIndex(lua_State* L, int t, const std::string& key, size_t arriving)
      : L_(L), t_(t), key_(key), arriving_(arriving) {}

  // The 1-based position of the first item whose key field matches, or 0.
  lua_Integer find(const ItemKey& key) {
    if (std::holds_alternative<std::monostate>(key.v)) return 0;
    if (!built_) build();
    if (!exact_) return scan(key);
    auto it = positions_.find(key);
    return it == positions_.end() ? 0 : it->second;
  }
  void appended(const ItemKey& key, lua_Integer at) {
    if (built_) positions_.try_emplace(key, at);
  }
  void invalidate() {
    built_ = false;
    positions_.clear();
  }

 private:
  lua_Integer scan(const ItemKey& key) {
    for (lua_Integer i = 1;; ++i) {
      int type = lua_rawgeti(L_, t_, i);
      if (type == LUA_TNIL) {
        lua_pop(L_, 1);
        return 0;
      }
      bool match = false;
      if (type == LUA_TTABLE) {
        lua_pushlstring(L_, key_.data(), key_.size());
        lua_rawget(L_, -2);
        match = key_matches(L_, key);
        lua_pop(L_, 1);
      }
      lua_pop(L_, 1);
      if (match) return i;
    }
  }

  void build() {
    built_ = true;
    exact_ = true;
    positions_.reserve(lua_rawlen(L_, t_) + arriving_);
    for (lua_Integer i = 1;; ++i) {
      int type = lua_rawgeti(L_, t_, i);
      if (type == LUA_TNIL) {
        lua_pop(L_, 1);
        return;
      }
      if (type == LUA_TTABLE) {
        lua_pushlstring(L_, key_.data(), key_.size());
        lua_rawget(L_, -2);
        std::optional<ItemKey> k;
        if (lua_isinteger(L_, -1)) {
          k = ItemKey::of(static_cast<int64_t>(lua_tointeger(L_, -1)));
        } else if (lua_type(L_, -1) == LUA_TNUMBER) {
          double x = lua_tonumber(L_, -1);
          constexpr double kExact = 9007199254740992.0;  // 2^53: below it a whole float names one integer
          if (x >= kExact || x <= -kExact) {
            exact_ = false;
          } else if (x == std::trunc(x)) {
            k = ItemKey::of(static_cast<int64_t>(x));
          }
        } else if (lua_type(L_, -1) == LUA_TSTRING) {
          size_t n = 0;
          const char* text = lua_tolstring(L_, -1, &n);
          k = ItemKey::of(std::string(text, n));
        }
        if (k) positions_.try_emplace(std::move(*k), i);
        lua_pop(L_, 1);
      }
      lua_pop(L_, 1);
    }
  }

  lua_State* L_;
  int t_;
  const std::string& key_;
  size_t arriving_;
  std::unordered_map<ItemKey, lua_Integer, KeyHash> positions_;
  bool built_ = false;
  bool exact_ = true;
};

// Sets every key of the table at `t` to nil; the table object stays.
void clear_table(lua_State* L, int t) {
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, t);  // clearing a field during the traversal is allowed
  }
}

void remove_list_item(lua_State* L, int t, lua_Integer at) {
  auto n = static_cast<lua_Integer>(lua_rawlen(L, t));
  for (lua_Integer i = at; i < n; ++i) {
    lua_rawgeti(L, t, i + 1);
    lua_rawseti(L, t, i);
  }
  lua_pushnil(L);
  lua_rawseti(L, t, n);
}

void write_fields(lua_State* L, int target, const net::FieldPairs& fields) {
  for (const net::NetEntry& field : fields) {
    lua_pushlstring(L, field.key.data(), field.key.size());
    if (field.value.is_nil()) {
      lua_pushnil(L);
    } else {
      net_value_to_lua(L, field.value);
    }
    lua_rawset(L, target);
  }
}

void write_ops(lua_State* L, int t, const std::string& key, const std::vector<PatchOp>& ops) {
  ListIndex index(L, t, key, ops.size());
  for (const PatchOp& op : ops) {
    switch (op.kind) {
      case PatchOp::Kind::Reset:
        clear_table(L, t);
        index.invalidate();
        break;
      case PatchOp::Kind::Upsert: {
        if (key.empty()) {
          write_fields(L, t, op.fields);
          break;
        }
        if (lua_Integer at = index.find(op.key); at != 0) {
          lua_rawgeti(L, t, at);
        } else {
          lua_createtable(L, 0, static_cast<int>(op.fields.size()));  // sized once, not grown field by field
          lua_pushvalue(L, -1);
          auto end = static_cast<lua_Integer>(lua_rawlen(L, t)) + 1;
          lua_rawseti(L, t, end);
          index.appended(op.key, end);
        }
        write_fields(L, lua_gettop(L), op.fields);
        lua_pop(L, 1);
        for (const net::NetEntry& field : op.fields) {  // a rewritten key field may move the item
          if (field.key == key && ItemKey::from_value(field.value) != op.key) index.invalidate();
        }
        break;
      }
      case PatchOp::Kind::Remove:
        if (key.empty()) {
          clear_table(L, t);
        } else if (lua_Integer at = index.find(op.key); at != 0) {
          remove_list_item(L, t, at);
          index.invalidate();
        }
        break;
    }
  }
}

// The items of the bound list whose keys are among `keys`, read raw; an item that does not read as one
// is left out (the restore then rebuilds it).
net::Table read_named_items(lua_State* L, const ReplicatedTable& table, std::string_view name,
                            const std::set<ItemKey>& keys) {
  net::Table out;
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  int t = lua_gettop(L);
  for (lua_Integer i = 1; lua_rawgeti(L, t, i) != LUA_TNIL; ++i) {
    std::optional<ItemKey> key;
    if (lua_type(L, -1) == LUA_TTABLE) {
      lua_pushlstring(L, table.key.data(), table.key.size());
      lua_rawget(L, -2);
      key = key_of_field(L);
      lua_pop(L, 1);
    }
    if (key && keys.contains(*key)) {
      if (auto item = read_list_item(L, -1, name, static_cast<uint64_t>(i), table.key))
        out.items.try_emplace(std::move(item->first), std::move(item->second));
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  return out;
}

// What turns a client's copy of a table back into what the authority sent wherever the game wrote to
// it: every item, or for a dirty table (read whole only by its own sender) the items `ops` names. On an
// owner-authority table this peer's own items (its own by `sent`, or new and naming it) are its to
// write and stay as the game holds them. A copy that does not read as items is rebuilt whole.
std::vector<PatchOp> restore_ops(lua_State* L, const ReplicatedTable& table, std::string_view name,
                                 const std::vector<PatchOp>& ops, uint32_t me) {
  bool whole = !table.dirty || table.key.empty();
  std::set<ItemKey> named;
  for (const PatchOp& op : ops) {
    if (op.kind == PatchOp::Kind::Reset) whole = true;
    else named.insert(op.key);
  }
  net::Table current;
  if (whole) {
    TableRead read = read_table_items(L, table, name);
    if (!read) {
      std::vector<PatchOp> rebuild{PatchOp::reset()};
      for (PatchOp& op : net::Table::diff(net::Table{}, table.sent)) rebuild.push_back(std::move(op));
      return rebuild;
    }
    current = std::move(*read);
  } else {
    current = read_named_items(L, table, name, named);
  }
  net::Table target;
  if (whole) {
    target = table.sent;
  } else {
    for (const ItemKey& key : named)
      if (auto it = table.sent.items.find(key); it != table.sent.items.end()) target.items.try_emplace(key, it->second);
  }
  if (table.authority_owner && !table.owner.empty()) {
    std::set<ItemKey> own;
    for (const auto& [key, fields] : target.items)
      if (is_own(fields, table.owner, me)) own.insert(key);
    for (const auto& [key, fields] : current.items)
      if (!target.items.contains(key) && is_own(fields, table.owner, me)) own.insert(key);
    for (const ItemKey& key : own) {
      auto held = current.items.find(key);
      if (held == current.items.end()) target.items.erase(key);
      else target.items.insert_or_assign(key, held->second);
    }
  }
  return net::Table::diff(current, target);
}

}  // namespace

CollectorPause::CollectorPause(lua_State* L) : L_(L), was_running_(lua_gc(L, LUA_GCISRUNNING) != 0) {
  if (was_running_) lua_gc(L_, LUA_GCSTOP);
}

CollectorPause::~CollectorPause() {
  if (was_running_) lua_gc(L_, LUA_GCRESTART);
}

Result<std::pair<ItemKey, ItemFields>, std::string> read_list_item(lua_State* L, int item, std::string_view table_name,
                                                                   uint64_t index, const std::string& key_field) {
  ValuePath root = ValuePath::root(table_name);
  ValuePath path = root.at(index);
  NetValueResult value = lua_to_net_value_at(L, item, path);
  if (!value) return err(std::move(value).error());
  net::NetMap* fields = value->as_map();
  if (fields == nullptr) return err(fmt::format("{} is not a record", value_path(path)));
  static const net::NetValue kNil;
  const net::NetValue* key_value = fields->find(key_field);
  if (key_value == nullptr) key_value = &kNil;
  std::optional<ItemKey> key = ItemKey::from_value(*key_value);
  if (!key) {
    return err(fmt::format("{}.{} is {}; a replicated item needs its key field (an integer or a string)",
                           value_path(path), key_field, net::value_type_name(*key_value)));
  }
  return std::pair<ItemKey, ItemFields>(std::move(*key), std::move(*fields));
}

std::optional<std::string> list_hole(lua_State* L, int t, std::string_view name, uint64_t nil_at) {
  // Any positive integer key past the nil, in the array part or the hash part: the smallest names it.
  std::optional<lua_Integer> after;
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    lua_pop(L, 1);
    if (!lua_isinteger(L, -1)) continue;
    lua_Integer k = lua_tointeger(L, -1);
    if (k > static_cast<lua_Integer>(nil_at) && (!after || k < *after)) after = k;
  }
  if (!after) return std::nullopt;
  return fmt::format("{}[{}] is nil but {}[{}] is not; a replicated list has no holes", name, nil_at, name, *after);
}

TableRead read_table_items(lua_State* L, const ReplicatedTable& table, std::string_view name, const net::Table* like,
                           const OnItemRead* on_read) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  int t = lua_gettop(L);
  TableRead out = table.key.empty() ? read_one_record(L, t, name, like, on_read)
                                    : read_list(L, t, name, table.key, like, on_read);
  lua_pop(L, 1);
  return out;
}

TableRead read_items_for_send(lua_State* L, ReplicatedTable& table, std::string_view name, const OnItemRead& on_read,
                              const net::Table* like) {
  if (table.dirty) return dirty_marks(L, table, name, on_read);
  return read_table_items(L, table, name, like, on_read ? &on_read : nullptr);
}

Result<TableDiff, std::string> diff_table(lua_State* L, ReplicatedTable& table, std::string_view name, bool owner_only,
                                          uint32_t me) {
  if (table.dirty && !owner_only && table.dirty_state.sent_is_read) return diff_dirty_changes(L, table, name);
  TableRead current = read_items_for_send(L, table, name, {});
  if (!current) return err(std::move(current).error());
  TableDiff out;
  if (owner_only) {
    net::Table foreign;  // others' items as the game's table holds them now
    for (auto it = current->items.begin(); it != current->items.end();) {
      if (is_own(it->second, table.owner, me)) {
        ++it;
        continue;
      }
      auto was = table.sent.items.find(it->first);
      if (was != table.sent.items.end() && is_own(was->second, table.owner, me)) {
        out.owner_changes.push_back(it->first);
      } else {
        foreign.items.try_emplace(it->first, it->second);
      }
      it = current->items.erase(it);
    }
    net::Table theirs;  // the same as last received (an item the game now calls its own goes to the server)
    for (const auto& [key, fields] : table.sent.items) {
      if (!is_own(fields, table.owner, me) && !current->items.contains(key)) theirs.items.try_emplace(key, fields);
    }
    out.undo = net::Table::diff(foreign, theirs);
    for (const auto& [key, fields] : table.sent.items) {
      bool kept_own = is_own(fields, table.owner, me) &&
                      std::find(out.owner_changes.begin(), out.owner_changes.end(), key) != out.owner_changes.end();
      if (!is_own(fields, table.owner, me) || kept_own) current->items.try_emplace(key, fields);
    }
  }
  out.ops = net::Table::diff(table.sent, *current);
  table.sent = std::move(*current);
  table.dirty_state.sent_is_read = table.dirty && !owner_only;
  return out;
}

Result<void, ScriptError> write_patch_to_lua(lua_State* L, int table_ref, const std::string& key,
                                             const std::vector<PatchOp>& ops) {
  return run_protected(L, [&] {
    lua_rawgeti(L, LUA_REGISTRYINDEX, table_ref);
    write_ops(L, lua_gettop(L), key, ops);
    lua_pop(L, 1);
  });
}

Result<bool, ScriptError> apply_patch_to_table(lua_State* L, SessionCell& cell, std::string_view name,
                                               const std::vector<PatchOp>& ops) {
  int table_ref = 0;
  std::string key;
  bool dirty = false, client = false;
  {
    auto s = cell.write();
    auto it = s->tables.find(name);
    if (it == s->tables.end()) return false;
    it->second.sent.apply(ops);
    table_ref = it->second.table_ref;
    key = it->second.key;
    dirty = it->second.dirty;
    client = s->role == net::NetRole::Client;
  }
  auto written = write_patch_to_lua(L, table_ref, key, ops);
  if (written && client) {  // a client's copy holds nothing the authority did not send
    std::vector<PatchOp> restore;
    {
      CollectorPause pause(L);  // raw reads only, under the borrow
      auto s = cell.read();
      if (auto it = s->tables.find(name); it != s->tables.end()) restore = restore_ops(L, it->second, name, ops, s->me);
    }
    if (!restore.empty()) written = write_patch_to_lua(L, table_ref, key, restore);
  }
  if (dirty) {  // what arrived is what was sent; the next read must not take the old cached items
    auto s = cell.write();
    if (auto it = s->tables.find(name); it != s->tables.end()) {
      mark_touched(it->second.dirty_state, std::nullopt);
      it->second.dirty_state.sent_is_read = false;
    }
  }
  if (!written) return err(std::move(written).error());
  return true;
}

std::string item_key_text(const ItemKey& key) {
  if (const int64_t* i = std::get_if<int64_t>(&key.v)) return fmt::format("{}", *i);
  if (const std::string* s = std::get_if<std::string>(&key.v)) return fmt::format("\"{}\"", *s);
  return "the record";
}

}  // namespace quarlo::script
