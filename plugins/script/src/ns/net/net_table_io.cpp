// net_table_io.cpp: the bound Lua table read as items by key and written back by patch operations.
//
// A one-record table is its own single item; a list table is read as a sequence up to the first nil,
// each element a record carrying its key field. Writes go into the game's own table objects.
#include "ns/net/net_table_io.h"

#include <lua.hpp>

#include <fmt/format.h>

#include "ns/net/net_values.h"

namespace quarlo::script {
namespace {

// The 1-based position of the list element whose key field holds `key`; 0 when none.
lua_Integer find_item_by_key(lua_State* L, int list, const std::string& field, const net::ItemKey& key) {
  // Only a nil slot ends the scan; an element that is not a table is passed over. Each element
  // costs one raw key read, so a lookup grows with the length of the list.
  for (lua_Integer i = 1;; ++i) {
    int type = lua_rawgeti(L, list, i);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      return 0;
    }
    bool found = false;
    if (type == LUA_TTABLE) {
      lua_pushlstring(L, field.data(), field.size());
      int kt = lua_rawget(L, -2);
      // An integer key also matches a float field of equal value, so a stored 3.0 is found by key
      // 3. A key holding neither an integer nor a string matches nothing, and the scan then
      // returns 0.
      if (const int64_t* k = std::get_if<int64_t>(&key.v)) {
        found = kt == LUA_TNUMBER && (lua_isinteger(L, -1) ? lua_tointeger(L, -1) == *k
                                                           : lua_tonumber(L, -1) == static_cast<double>(*k));
      } else if (const std::string* s = std::get_if<std::string>(&key.v)) {
        size_t len = 0;
        const char* text = kt == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
        found = text != nullptr && std::string_view(text, len) == *s;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (found) return i;
  }
}

// Empties the table without replacing it, so references the game holds to it stay valid. The keys
// are first gathered as registry references, and the fields are set to nil only after the
// traversal has ended. `t` must be an absolute index, because the stack grows while it is in use.
void clear_table(lua_State* L, int t) {
  std::vector<int> refs;
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    lua_pop(L, 1);
    // luaL_ref pops the copy, which leaves the original key on the stack for the next lua_next.
    lua_pushvalue(L, -1);
    refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
  }
  for (int ref : refs) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnil(L);
    lua_rawset(L, t);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
  }
}

int write_ops(lua_State* L) {  // (table, key field, ops light userdata)
  const auto& ops = *static_cast<const std::vector<net::PatchOp>*>(lua_touserdata(L, 3));
  size_t key_len = 0;
  const char* key_text = lua_tolstring(L, 2, &key_len);
  std::string key_field(key_text, key_len);
  for (const net::PatchOp& op : ops) {
    if (op.kind == net::PatchOp::Kind::Reset) {
      clear_table(L, 1);
      continue;
    }
    // Without a key field the bound table is itself the record, so op.key is not consulted. Both
    // branches leave the table to fill on top of the stack for the field loop below.
    if (key_field.empty()) {
      if (op.kind == net::PatchOp::Kind::Remove) {
        clear_table(L, 1);
        continue;
      }
      lua_pushvalue(L, 1);
    } else {
      lua_Integer at = find_item_by_key(L, 1, key_field, op.key);
      if (op.kind == net::PatchOp::Kind::Remove) {
        if (at == 0) continue;
        // Closes the gap so the list stays a sequence: with 4 items and `at` = 2, items 3 and 4
        // move to slots 2 and 3, then slot 4 is set to nil. When `at` is the last slot, the loop
        // does nothing.
        lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 1));
        for (lua_Integer i = at; i < n; ++i) {
          lua_rawgeti(L, 1, i + 1);
          lua_rawseti(L, 1, i);
        }
        lua_pushnil(L);
        lua_rawseti(L, 1, n);
        continue;
      }
      if (at == 0) {
        lua_newtable(L);
        // lua_rawseti pops this copy, so the new table stays on top to receive its fields.
        lua_pushvalue(L, -1);
        lua_rawseti(L, 1, static_cast<lua_Integer>(lua_rawlen(L, 1)) + 1);
      } else {
        lua_rawgeti(L, 1, at);
      }
    }
    // Fields merge into the item: those the operation does not name keep their values.
    for (const net::NetEntry& f : op.fields) {
      lua_pushlstring(L, f.key.data(), f.key.size());
      net_value_to_lua(L, f.value);
      lua_rawset(L, -3);
    }
    lua_pop(L, 1);
  }
  return 0;
}

}  // namespace

Result<net::Table, std::string> read_table_items(lua_State* L, const ReplicatedTable& table, const std::string& name) {
  net::Table out;
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  int t = lua_gettop(L);
  if (table.key.empty()) {
    NetValueResult v = lua_to_net_value(L, t, name);
    lua_pop(L, 1);
    if (!v) return err(v.error());
    if (net::NetMap* m = v->as_map()) {
      out.items.emplace(net::ItemKey::one(), std::move(*m));
    } else if (v->as_list() && v->as_list()->empty()) {
      out.items.emplace(net::ItemKey::one(), net::ItemFields{});
    } else {
      return err(fmt::format("{} is replicated as one record, but it is an array", name));
    }
    return out;
  }
  ValuePath root = ValuePath::root(name);
  for (lua_Integer i = 1;; ++i) {
    if (lua_rawgeti(L, t, i) == LUA_TNIL) {
      // Pops both the nil and the bound table.
      lua_pop(L, 2);
      return out;
    }
    ValuePath at = root.at(static_cast<uint64_t>(i));
    NetValueResult v = lua_to_net_value_at(L, -1, at);
    lua_pop(L, 1);
    if (!v) {
      lua_pop(L, 1);
      return err(v.error());
    }
    net::NetMap* fields = v->as_map();
    if (fields == nullptr) {
      lua_pop(L, 1);
      return err(fmt::format("{} is not a record", value_path(at)));
    }
    const net::NetValue* key_value = fields->find(table.key);
    std::optional<net::ItemKey> key = key_value ? net::ItemKey::from_value(*key_value) : std::nullopt;
    if (!key) {
      lua_pop(L, 1);
      return err(fmt::format("{}.{} is {}; a replicated item needs its key field (an integer or a string)",
                             value_path(at), table.key, key_value ? net::value_type_name(*key_value) : "nil"));
    }
    // The map entry takes over the fields, which `key_value` points into, so that pointer must not
    // be used after this.
    if (!out.items.emplace(std::move(*key), std::move(*fields)).second) {
      lua_pop(L, 1);
      return err(fmt::format("{}[{}].{} repeats a key another item has", name, i, table.key));
    }
  }
}

// A failed read returns before `on_read` runs for any item. The items were keyed before the
// callback, so rewriting a key field does not move its item. `on_read` must hold a callable, as it
// is not tested first.
Result<net::Table, std::string> read_items_for_send(lua_State* L, ReplicatedTable& table, const std::string& name,
                                                    const std::function<void(net::ItemFields&)>& on_read) {
  auto items = read_table_items(L, table, name);
  if (!items) return items;
  for (auto& [key, fields] : items->items) on_read(fields);
  return items;
}

Result<void, ScriptError> write_ops_to_lua_table(lua_State* L, const ReplicatedTable& table,
                                                 const std::vector<net::PatchOp>& ops) {
  // The protected call turns a Lua error raised during the writes into a returned ScriptError;
  // operations already applied stay in the table.
  lua_pushcfunction(L, write_ops);
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  lua_pushlstring(L, table.key.data(), table.key.size());
  // Only the pointer is passed, which suffices because `ops` outlives the call; write_ops reads it
  // back as const.
  lua_pushlightuserdata(L, const_cast<std::vector<net::PatchOp>*>(&ops));
  int status = lua_pcall(L, 3, 0, 0);
  if (status != LUA_OK) {
    // The error value must be read before it is popped.
    ScriptError e = script_error_from_lua(L, status, -1);
    lua_pop(L, 1);
    return err(std::move(e));
  }
  return {};
}

}  // namespace quarlo::script
