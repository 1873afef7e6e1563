// net_dirty.cpp: the read of a table declared dirty = true.
//
// Items are known by the identity of their Lua table. The cache holds each item as last read with a
// registry reference to its table, so an address cannot be reused by another table while it is cached.
// It also remembers which cached item sat at each list position, so an item still in its place costs
// one comparison. A read converts only touched items, items it has not seen, and two probes per read
// that walk the list and wrap around; a probe that finds a change the game did not touch warns once
// per table. A read can hand back either every item or only what changed since the previous read, so
// a diff against what was sent compares those items alone.
#include <lua.hpp>

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "ns/net/net_tables.h"
#include "quarlo/log/log.h"

namespace quarlo::script {
namespace {

using net::ItemFields;
using net::ItemKey;

constexpr const char* kTarget = "quarlo_plugin_script::ns::net::bus";
constexpr uint32_t kNoSlot = UINT32_MAX;  // in `order`: a table found earlier in the same read

struct ReadFault {
  uint64_t index = 0;  // 1-based position of the fault; 0: none
  std::string message;
};

// A table found a second time in the list: read afresh every time, never cached.
struct Repeat {
  uint64_t position = 0;  // 0-based
  ItemKey key;
  ItemFields fields;
};

// What one pass over the bound table found; the cache already holds this read's items.
struct Pass {
  std::vector<DirtyChange> changes;
  std::vector<Repeat> repeats;
  uint64_t length = 0;        // positions read
  ReadFault fault;
  uint64_t probe_change = 0;  // the first position a probe found changed without a touch; 0: none
};

void release_all(lua_State* L, DirtyState& d) {
  for (const CachedItem& item : d.cached) {
    if (item.table_ref != 0) luaL_unref(L, LUA_REGISTRYINDEX, item.table_ref);
  }
  d.slots.clear();
  d.cached.clear();
  d.free_slots.clear();
  d.slot_of.clear();
  d.order.clear();
  d.repeats.clear();
}

// Caches the item table at the top of the stack, which stays there.
uint32_t add_slot(lua_State* L, DirtyState& d, const void* id, ItemKey key, ItemFields fields) {
  lua_pushvalue(L, -1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  uint32_t s = 0;
  if (!d.free_slots.empty()) {
    s = d.free_slots.back();
    d.free_slots.pop_back();
  } else {
    s = static_cast<uint32_t>(d.slots.size());
    d.slots.emplace_back();
    d.cached.emplace_back();
  }
  d.slots[s] = DirtySlot{id, d.reads, false};
  d.cached[s] = CachedItem{ref, std::move(key), std::move(fields)};
  d.slot_of.emplace(id, s);
  return s;
}

void free_slot(lua_State* L, DirtyState& d, uint32_t s) {
  luaL_unref(L, LUA_REGISTRYINDEX, d.cached[s].table_ref);
  d.slot_of.erase(d.slots[s].id);
  d.slots[s] = DirtySlot{};
  d.cached[s] = CachedItem{};
  d.free_slots.push_back(s);
}

const ItemKey& key_at(const DirtyState& d, const Pass& pass, uint64_t p, size_t& repeat) {
  if (d.order[p] != kNoSlot) return d.cached[d.order[p]].key;
  while (pass.repeats[repeat].position != p) ++repeat;
  return pass.repeats[repeat].key;
}

// The first position (1-based) whose key an earlier item has; 0: none.
uint64_t first_repeated_key(const DirtyState& d, const Pass& pass) {
  std::set<ItemKey> seen;
  size_t repeat = 0;
  for (uint64_t p = 0; p < pass.length; ++p) {
    if (!seen.insert(key_at(d, pass, p, repeat)).second) return p + 1;
  }
  return 0;
}

// Some item now holds a key another holds: `previous` (the previous read's items) less the keys that
// left, plus the keys that arrived.
bool keys_collide(const std::vector<DirtyChange>& changes, const net::ItemMap& previous) {
  std::vector<const ItemKey*> left;
  std::vector<const ItemKey*> arrived;
  for (const DirtyChange& c : changes) {
    bool same = c.was && c.now && *c.was == *c.now;
    if (c.was && !same) left.push_back(&*c.was);
    if (c.now && !same) arrived.push_back(&*c.now);
  }
  auto less = [](const ItemKey* a, const ItemKey* b) { return *a < *b; };
  std::sort(left.begin(), left.end(), less);
  std::sort(arrived.begin(), arrived.end(), less);
  for (size_t i = 0; i < arrived.size(); ++i) {
    if (i > 0 && *arrived[i - 1] == *arrived[i]) return true;
    if (previous.contains(*arrived[i]) && !std::binary_search(left.begin(), left.end(), arrived[i], less)) return true;
  }
  return false;
}

void warn_forgotten_touch(DirtyState& d, std::string_view name, uint64_t index) {
  if (d.warned) return;
  d.warned = true;
  QLOG(Warn, kTarget,
       "[net] {}[{}] changed without net.touch(\"{}\", item); a dirty = true table re-reads only touched items", name,
       index, name);
}

// Re-reads the item at the top of the stack, cached in slot `s`, into the cache; a change goes to `pass`.
void refresh(DirtyState& d, uint32_t s, ItemKey key, ItemFields fields, bool probed, uint64_t i, Pass& pass) {
  CachedItem& item = d.cached[s];
  d.slots[s].seen = d.reads;
  d.slots[s].touched = false;
  if (key == item.key && fields == item.fields) return;
  if (probed && pass.probe_change == 0) pass.probe_change = i;
  pass.changes.push_back({std::move(item.key), std::move(item.fields), key, fields});
  item.key = std::move(key);
  item.fields = std::move(fields);
}

Result<Pass, std::string> read_record(lua_State* L, ReplicatedTable& table, std::string_view name,
                                      const OnItemRead& on_read, bool all) {
  DirtyState& d = table.dirty_state;
  Pass pass;
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  const void* id = lua_topointer(L, -1);
  auto found = d.slot_of.find(id);
  uint32_t s = found == d.slot_of.end() ? kNoSlot : found->second;
  if (s == kNoSlot || all || d.slots[s].touched) {
    TableRead items = read_table_items(L, table, name);
    if (!items) {
      lua_pop(L, 1);
      return err(std::move(items).error());
    }
    ItemFields& fields = items->items.begin()->second;
    if (on_read) on_read(fields);
    if (s == kNoSlot) {
      pass.changes.push_back({std::nullopt, {}, ItemKey::one(), fields});
      s = add_slot(L, d, id, ItemKey::one(), std::move(fields));
    } else {
      refresh(d, s, ItemKey::one(), std::move(fields), false, 1, pass);
    }
  }
  d.slots[s].seen = d.reads;
  d.order.assign(1, s);
  pass.length = 1;
  lua_pop(L, 1);
  return pass;
}

// Visits the list in order up to the first nil or the first fault (a nil with an item after it is one),
// leaving in the cache what it read.
Pass read_list(lua_State* L, ReplicatedTable& table, std::string_view name, const OnItemRead& on_read, bool all,
               uint64_t start, uint64_t n, int t) {
  DirtyState& d = table.dirty_state;
  Pass pass;
  for (auto& [key, fields] : d.repeats) pass.changes.push_back({std::move(key), std::move(fields), std::nullopt, {}});
  d.repeats.clear();
  std::vector<uint32_t>& order = d.order;
  const size_t old_length = order.size();
  const uint64_t second_probe = n == 0 ? 0 : (start + 1) % n;
  bool moved = false;  // a position holds another item than last read, or the length changed
  auto place = [&](uint64_t p, uint32_t s) {
    if (p < order.size()) {
      moved = moved || order[p] != s;
      order[p] = s;
    } else {
      moved = true;
      order.push_back(s);
    }
  };

  for (uint64_t i = 1;; ++i) {
    int type = lua_rawgeti(L, t, static_cast<lua_Integer>(i));
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      if (auto hole = list_hole(L, t, name, i)) {
        pass.fault = {i, std::move(*hole)};
        return pass;
      }
      break;
    }
    if (type != LUA_TTABLE) {
      lua_pop(L, 1);
      pass.fault = {i, fmt::format("{}[{}] is not a record", name, i)};
      return pass;
    }
    const void* id = lua_topointer(L, -1);
    const uint64_t p = i - 1;
    uint32_t s = kNoSlot;
    if (p < old_length && order[p] != kNoSlot && d.slots[order[p]].id == id) {
      s = order[p];
    } else if (auto found = d.slot_of.find(id); found != d.slot_of.end()) {
      s = found->second;
    }
    const bool again = s != kNoSlot && d.slots[s].seen == d.reads;  // the same table earlier in the list
    const bool touched = all || (s != kNoSlot && d.slots[s].touched);
    const uint64_t wrapped = p < n ? p : p % n;  // the list never runs past its raw length, but stay safe
    const bool probe = n > 0 && (wrapped == start || wrapped == second_probe);
    if (s != kNoSlot && !again && !touched && !probe) {
      d.slots[s].seen = d.reads;
      place(p, s);
      lua_pop(L, 1);
      pass.length = i;
      continue;
    }
    auto item = read_list_item(L, -1, name, i, table.key);
    if (!item) {
      lua_pop(L, 1);
      pass.fault = {i, std::move(item).error()};
      return pass;
    }
    auto& [key, fields] = *item;
    if (on_read) on_read(fields);
    if (again) {
      pass.changes.push_back({std::nullopt, {}, key, fields});
      pass.repeats.push_back({p, std::move(key), std::move(fields)});
      place(p, kNoSlot);
    } else if (s == kNoSlot) {
      pass.changes.push_back({std::nullopt, {}, key, fields});
      place(p, add_slot(L, d, id, std::move(key), std::move(fields)));
    } else {
      refresh(d, s, std::move(key), std::move(fields), !touched, i, pass);
      place(p, s);
    }
    lua_pop(L, 1);
    pass.length = i;
  }

  if (pass.length < order.size()) {
    order.resize(pass.length);
    moved = true;
  }
  if (moved) {  // items no longer in the list
    for (uint32_t s = 0; s < d.slots.size(); ++s) {
      if (d.slots[s].id == nullptr || d.slots[s].seen == d.reads) continue;
      CachedItem& item = d.cached[s];
      pass.changes.push_back({std::move(item.key), std::move(item.fields), std::nullopt, {}});
      free_slot(L, d, s);
    }
  }
  return pass;
}

// The dirty read: `previous` (the previous read's items) given, only the changes are kept, else every
// item goes to `items`. Any fault empties the cache and marks every item for the next read.
Result<std::vector<DirtyChange>, std::string> read_dirty(lua_State* L, ReplicatedTable& table, std::string_view name,
                                                         const OnItemRead& on_read, const net::ItemMap* previous,
                                                         net::Table* items) {
  DirtyState& d = table.dirty_state;
  ++d.reads;
  bool all = d.all_marked;
  d.all_marked = false;
  if (!all) {
    for (const void* id : d.marked) {
      if (auto found = d.slot_of.find(id); found != d.slot_of.end()) d.slots[found->second].touched = true;
    }
  }
  d.marked.clear();  // a mark of a table not in the cache names nothing a read would pass over

  auto failed = [&](std::string message) -> Result<std::vector<DirtyChange>, std::string> {
    release_all(L, d);
    d.all_marked = true;
    d.sent_is_read = false;
    d.items_last_read = 0;
    return err(std::move(message));
  };
  if (table.key.empty()) {
    auto pass = read_record(L, table, name, on_read, all);
    if (!pass) return failed(std::move(pass).error());
    if (items) items->items.try_emplace(ItemKey::one(), d.cached[d.order[0]].fields);
    d.items_last_read = d.slot_of.size();
    return std::move(pass->changes);
  }

  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  int t = lua_gettop(L);
  auto n = static_cast<uint64_t>(lua_rawlen(L, t));
  uint64_t start = n == 0 ? 0 : d.cursor % n;
  Pass pass = read_list(L, table, name, on_read, all, start, n, t);
  lua_pop(L, 1);

  // The first fault in list order wins: a repeated key before a read fault is the one reported.
  uint64_t repeated = 0;
  if (pass.fault.index != 0 || (previous && keys_collide(pass.changes, *previous))) {
    repeated = first_repeated_key(d, pass);
  } else if (items) {
    size_t repeat = 0;
    for (uint64_t p = 0; p < pass.length && repeated == 0; ++p) {
      const ItemKey& key = key_at(d, pass, p, repeat);
      const ItemFields& fields = d.order[p] == kNoSlot ? pass.repeats[repeat].fields : d.cached[d.order[p]].fields;
      if (!items->items.try_emplace(key, fields).second) repeated = p + 1;
    }
  }
  if (pass.probe_change != 0 && (repeated == 0 || pass.probe_change <= repeated)) {
    warn_forgotten_touch(d, name, pass.probe_change);
  }
  if (repeated != 0) return failed(fmt::format("{}[{}].{} repeats a key another item has", name, repeated, table.key));
  if (pass.fault.index != 0) return failed(std::move(pass.fault.message));
  for (Repeat& r : pass.repeats) d.repeats.emplace_back(std::move(r.key), std::move(r.fields));
  d.cursor = start + 2;
  d.items_last_read = d.slot_of.size();
  return std::move(pass.changes);
}

}  // namespace

Result<std::vector<DirtyChange>, std::string> read_dirty_changes(lua_State* L, ReplicatedTable& table,
                                                                 std::string_view name,
                                                                 const net::ItemMap& previous) {
  return read_dirty(L, table, name, {}, &previous, nullptr);
}

TableRead dirty_marks(lua_State* L, ReplicatedTable& table, std::string_view name, const OnItemRead& on_read) {
  net::Table items;
  auto read = read_dirty(L, table, name, on_read, nullptr, &items);
  table.dirty_state.sent_is_read = false;
  if (!read) return err(std::move(read).error());
  return items;
}

void release_dirty_cache(lua_State* L, DirtyState& dirty) { release_all(L, dirty); }

}  // namespace quarlo::script
