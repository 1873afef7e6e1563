// net_dirty.cpp: the read of a table declared dirty = true.
//
// Items are known by the identity of their Lua table. The cache holds each item as last read with a
// registry reference to its table, so an address cannot be reused by another table while it is cached.
// A read converts only touched items, items it has not seen, and two probes per read that walk the list
// and wrap around; a probe that finds a change the game did not touch warns once per table.
#include <lua.hpp>

#include <optional>

#include <fmt/format.h>

#include "ns/net/net_tables.h"
#include "quarlo/log/log.h"

namespace quarlo::script {
namespace {

constexpr const char* kTarget = "quarlo_plugin_script::ns::net::bus";

using Cache = std::unordered_map<const void*, CachedItem>;

void release(lua_State* L, Cache& cache) {
  for (auto& [id, item] : cache) luaL_unref(L, LUA_REGISTRYINDEX, item.table_ref);
  cache.clear();
}

std::optional<CachedItem> take(Cache& cache, const void* id) {
  auto it = cache.find(id);
  if (it == cache.end()) return std::nullopt;
  std::optional<CachedItem> out = std::move(it->second);
  cache.erase(it);
  return out;
}

// A reference to the value at the top of the stack, which stays there.
int reference_top(lua_State* L) {
  lua_pushvalue(L, -1);
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

TableRead read_record(lua_State* L, ReplicatedTable& table, std::string_view name, const OnItemRead& on_read,
                      bool all, std::unordered_set<const void*>& marks, Cache& old, Cache& fresh) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  const void* id = lua_topointer(L, -1);
  std::optional<CachedItem> entry = take(old, id);
  if (!entry || all || marks.count(id) != 0) {
    TableRead items = read_table_items(L, table, name);
    if (!items) {
      lua_pop(L, 1);
      if (entry) luaL_unref(L, LUA_REGISTRYINDEX, entry->table_ref);
      return items;
    }
    net::ItemFields& fields = items->items.begin()->second;
    if (on_read) on_read(fields);
    int ref = entry ? entry->table_ref : reference_top(L);
    entry = CachedItem{net::ItemKey::one(), ref, fields};
  }
  fresh.emplace(id, std::move(*entry));
  lua_pop(L, 1);
  net::Table out;
  out.items[net::ItemKey::one()] = fresh.begin()->second.fields;
  return out;
}

TableRead read_list(lua_State* L, ReplicatedTable& table, std::string_view name, const OnItemRead& on_read, bool all,
                    std::unordered_set<const void*>& marks, Cache& old, Cache& fresh) {
  DirtyState& dirty = table.dirty_state;
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  int t = lua_gettop(L);
  auto n = static_cast<uint64_t>(lua_rawlen(L, t));
  uint64_t start = n == 0 ? 0 : dirty.cursor % n;
  net::Table out;
  auto fail = [&](std::string message) -> TableRead {
    lua_settop(L, t - 1);
    return err(std::move(message));
  };
  for (uint64_t i = 1;; ++i) {
    int type = lua_rawgeti(L, t, static_cast<lua_Integer>(i));
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    if (type != LUA_TTABLE) return fail(fmt::format("{}[{}] is not a record", name, i));
    const void* id = lua_topointer(L, -1);
    bool touched = all || marks.count(id) != 0;
    std::optional<CachedItem> entry = take(old, id);
    bool probe = n > 0 && ((i - 1) % n + n - start) % n < 2;
    auto item_fault = [&](std::string message) {
      if (entry) luaL_unref(L, LUA_REGISTRYINDEX, entry->table_ref);
      return fail(std::move(message));
    };
    if (entry && !touched) {
      if (probe) {
        auto item = read_list_item(L, -1, name, i, table.key);
        if (!item) return item_fault(std::move(item).error());
        if (on_read) on_read(item->second);
        if (item->first != entry->key || !(item->second == entry->fields)) {
          entry->key = std::move(item->first);
          entry->fields = std::move(item->second);
          if (!dirty.warned) {
            dirty.warned = true;
            QLOG(Warn, kTarget,
                 "[net] {}[{}] changed without net.touch(\"{}\", item); a dirty = true table re-reads only touched "
                 "items",
                 name, i, name);
          }
        }
      }
    } else {
      auto item = read_list_item(L, -1, name, i, table.key);
      if (!item) return item_fault(std::move(item).error());
      if (on_read) on_read(item->second);
      int ref = entry ? entry->table_ref : reference_top(L);
      entry = CachedItem{std::move(item->first), ref, std::move(item->second)};
    }
    lua_pop(L, 1);
    bool added = out.items.try_emplace(entry->key, entry->fields).second;
    int ref = entry->table_ref;
    if (!fresh.emplace(id, std::move(*entry)).second) luaL_unref(L, LUA_REGISTRYINDEX, ref);  // the same table twice
    if (!added) return fail(fmt::format("{}[{}].{} repeats a key another item has", name, i, table.key));
  }
  lua_pop(L, 1);
  dirty.cursor = start + 2;
  return out;
}

}  // namespace

TableRead dirty_marks(lua_State* L, ReplicatedTable& table, std::string_view name, const OnItemRead& on_read) {
  DirtyState& dirty = table.dirty_state;
  bool all = dirty.all_marked;
  dirty.all_marked = false;
  std::unordered_set<const void*> marks = std::move(dirty.marked);
  dirty.marked.clear();
  Cache old = std::move(dirty.cache);
  dirty.cache.clear();
  Cache fresh;
  TableRead out = table.key.empty() ? read_record(L, table, name, on_read, all, marks, old, fresh)
                                    : read_list(L, table, name, on_read, all, marks, old, fresh);
  release(L, old);  // items no longer in the table
  if (!out) {
    release(L, fresh);
    dirty.all_marked = true;
  } else {
    dirty.cache = std::move(fresh);
  }
  dirty.items_last_read = dirty.cache.size();
  return out;
}

void release_dirty_cache(lua_State* L, DirtyState& dirty) { release(L, dirty.cache); }

}  // namespace quarlo::script
