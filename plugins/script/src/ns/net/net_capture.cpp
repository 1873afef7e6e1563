// net_capture.cpp: building the snapshot command of a send tick.
//
// The items of every snapshot table are read once and shared by all receivers; only the hidden keys
// are per peer. Reading and the visibility functions run Lua, so the session is borrowed only around
// them: first to copy out the bindings, last to work out the rule-based hidden keys and queue.
#include "ns/net/net_capture.h"

#include <lua.hpp>

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "ns/net/net_tables.h"
#include "ns/net/net_values.h"
#include "quarlo/log/log.h"
#include "quarlo/net/ratelimit.h"
#include "quarlo/net/snapshot.h"

namespace quarlo::script {
namespace {

struct ReadTable {
  std::string name;
  ReplicatedTable binding;  // a copy of the declaration without the items it holds, for the visibility rules
  std::optional<net::Table> items;  // none: it could not be read this tick
  std::map<uint32_t, std::set<net::ItemKey>> function_hidden;  // Function visibility, by peer
};

// Calls the visibility function at the top of the stack with (peer, key, entry): false hides.
Result<bool, ScriptError> visible_to(lua_State* L, int fn, uint32_t peer, int key, int entry) {
  lua_pushvalue(L, fn);
  lua_pushinteger(L, static_cast<lua_Integer>(peer));
  lua_pushvalue(L, key);
  lua_pushvalue(L, entry);
  int status = lua_pcall(L, 3, 1, 0);
  if (status != LUA_OK) {
    ScriptError e = script_error_from_lua(L, status, -1);
    lua_pop(L, 1);
    return err(std::move(e));
  }
  bool hidden = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
  lua_pop(L, 1);
  return !hidden;
}

// The declaration's rules: everything but the items it holds (as sent, as captured, the dirty cache),
// which a capture need not copy.
ReplicatedTable rules_of(const ReplicatedTable& t) {
  ReplicatedTable out;
  out.key = t.key;
  out.owner = t.owner;
  out.schema = t.schema;
  out.lerp = t.lerp;
  out.visible = t.visible;
  out.table_ref = t.table_ref;
  out.smooth = t.smooth;
  out.snap = t.snap;
  out.authority_owner = t.authority_owner;
  out.snapshot = t.snapshot;
  out.predict = t.predict;
  out.dirty = t.dirty;
  out.resend = t.resend;
  return out;
}

// What `out` carries of a table read as `items`: all of them without `captured` (the table as the
// previous command carried it), else the items new or changed since and the keys gone. Items read
// unchanged share their records with `captured`, so most compare by a pointer.
void take_changes(net::TableSnapshot& out, const std::optional<net::Table>& captured, const net::Table& items) {
  if (!captured) {
    out.state = items;
    return;
  }
  out.whole = false;
  auto was = captured->items.begin();
  const auto was_end = captured->items.end();
  for (const auto& [key, fields] : items.items) {
    for (; was != was_end && was->first < key; ++was) out.removed.push_back(was->first);
    bool same = was != was_end && was->first == key &&
                (was->second.shares_entries_with(fields) || was->second == fields);
    if (was != was_end && was->first == key) ++was;
    if (!same) out.state.items.insert_or_assign(key, fields);  // in key order: at the end
  }
  for (; was != was_end; ++was) out.removed.push_back(was->first);
}

}  // namespace

std::vector<uint32_t> snapshot_targets(const NetSession& session) {
  std::vector<uint32_t> out;
  out.reserve(session.peers.size());
  for (const auto& [id, peer] : session.peers) {
    if (session.role == net::NetRole::Host && id == session.me) continue;
    out.push_back(id);
  }
  return out;
}

std::vector<PlacedItem> placed_items(const ReplicatedTable& table, const net::Table& items) {
  std::vector<PlacedItem> out;
  if (table.visible.kind != Visibility::Kind::Circle) return out;
  out.reserve(items.items.size());
  for (const auto& [key, fields] : items.items) {
    auto x = net::NetValue::as_number(fields.find(table.visible.x));
    auto y = x ? net::NetValue::as_number(fields.find(table.visible.y)) : std::nullopt;
    if (y) out.push_back({&key, *x, *y});
  }
  return out;
}

std::vector<net::ItemKey> rule_hidden_keys(NetSession& session, const std::string& name, const ReplicatedTable& table,
                                           const net::Table& items, const std::vector<PlacedItem>& placed,
                                           uint32_t peer) {
  std::vector<net::ItemKey> hidden;
  switch (table.visible.kind) {
    case Visibility::Kind::Everyone:
    case Visibility::Kind::Function: break;
    case Visibility::Kind::Owner:
      hidden.reserve(items.items.size());
      for (const auto& [key, fields] : items.items) {
        const net::NetValue* owner = fields.find(table.owner);
        std::optional<int64_t> id = owner ? owner->as_integer() : std::nullopt;
        if (!id || *id != static_cast<int64_t>(peer)) hidden.push_back(key);
      }
      break;
    case Visibility::Kind::Circle: {
      auto circle = session.interest.find(peer);
      std::pair<std::string, uint32_t> slot{name, peer};
      if (circle == session.interest.end()) {
        session.snapshot_peers.erase(slot);
        break;
      }
      // The interest filter over positions read once for every peer: an item enters at the radius and
      // leaves past 1.2 times it; both lists are in key order.
      std::vector<net::ItemKey>& kept = session.snapshot_peers[slot];
      const net::Circle& c = circle->second;
      double enter = c.radius * c.radius;
      double leave = 1.2 * enter * 1.2;
      std::vector<char> shown(placed.size());
      size_t k = 0, count = 0;
      for (size_t i = 0; i < placed.size(); ++i) {
        const PlacedItem& item = placed[i];
        while (k < kept.size() && kept[k] < *item.key) ++k;
        bool was = k < kept.size() && kept[k] == *item.key;
        double dx = item.x - c.x, dy = item.y - c.y;
        shown[i] = dx * dx + dy * dy <= (was ? leave : enter);
        count += shown[i];
      }
      hidden.reserve(placed.size() - count);
      kept.clear();
      kept.reserve(count);
      for (size_t i = 0; i < placed.size(); ++i) (shown[i] ? kept : hidden).push_back(*placed[i].key);
      break;
    }
  }
  return hidden;
}

Result<std::set<net::ItemKey>, ScriptError> hidden_item_keys(lua_State* L, const ReplicatedTable& table,
                                                             const std::string& name, uint32_t peer) {
  std::set<net::ItemKey> hidden;
  int base = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.visible.function_ref);
  int fn = base + 1;
  lua_rawgeti(L, LUA_REGISTRYINDEX, table.table_ref);
  int bound = base + 2;
  if (table.key.empty()) {
    lua_pushnil(L);
    auto shown = visible_to(L, fn, peer, base + 3, bound);
    lua_settop(L, base);
    if (!shown) return err(shown.error());
    if (!*shown) hidden.insert(net::ItemKey::one());
    return hidden;
  }
  ValuePath root = ValuePath::root(name);
  for (lua_Integer i = 1;; ++i) {
    int type = lua_rawgeti(L, bound, i);  // base + 3
    if (type == LUA_TNIL) break;
    if (type != LUA_TTABLE) {
      lua_settop(L, bound);
      continue;
    }
    lua_pushlstring(L, table.key.data(), table.key.size());
    lua_rawget(L, base + 3);  // base + 4
    ValuePath at = root.at(static_cast<uint64_t>(i));
    NetValueResult key_value = lua_to_net_value_at(L, base + 4, at.field(table.key));
    if (!key_value) {
      lua_settop(L, base);
      return err(ScriptError{"", 0, "", key_value.error()});
    }
    std::optional<net::ItemKey> key = net::ItemKey::from_value(*key_value);
    if (key) {
      auto shown = visible_to(L, fn, peer, base + 4, base + 3);
      if (!shown) {
        lua_settop(L, base);
        return err(shown.error());
      }
      if (!*shown) hidden.insert(std::move(*key));
    }
    lua_settop(L, bound);
  }
  lua_settop(L, base);
  return hidden;
}

Result<void, ScriptError> capture_snapshot(lua_State* L, SessionCell& cell, uint64_t tick, double time) {
  auto started = std::chrono::steady_clock::now();
  std::vector<uint32_t> targets;
  std::vector<ReadTable> tables;
  net::SchemaSet schemas;
  {
    auto s = cell.read();
    targets = snapshot_targets(*s);
    for (const auto& [name, table] : s->tables) {
      if (table.snapshot) tables.push_back({name, rules_of(table), std::nullopt, {}});
    }
    if (targets.empty() || tables.empty()) return {};
    schemas = s->schemas;
  }
  std::vector<std::string> failures;  // (message, table) pairs, logged below unless logged before
  {
    CollectorPause pause(L);  // raw reads under the borrow: no finaliser of game code may run
    auto s = cell.write();
    for (ReadTable& t : tables) {
      const net::Schema* schema = t.binding.schema.empty() ? nullptr : schemas.get(t.binding.schema);
      net::SnapshotLayout layout = schema ? net::SnapshotLayout::from_schema(*schema) : net::SnapshotLayout{};
      auto quantize = [&](net::ItemFields& fields) {
        if (schema != nullptr) fields = net::quantize_item(fields, layout, schemas);
      };
      // The session's own record: a dirty table keeps its cache, and every table reads against what the
      // last command carried, so its unchanged items keep their records unconverted.
      ReplicatedTable& declared = s->tables.find(t.name)->second;
      auto items = read_items_for_send(L, declared, t.name, quantize, declared.captured ? &*declared.captured : nullptr);
      if (!items) {
        failures.push_back(std::move(items).error());
        failures.push_back(t.name);
        continue;
      }
      t.items = std::move(*items);
    }
  }
  for (ReadTable& t : tables) {
    if (!t.items || t.binding.visible.kind != Visibility::Kind::Function) continue;
    for (uint32_t peer : targets) {
      auto hidden = hidden_item_keys(L, t.binding, t.name, peer);
      if (!hidden) return err(hidden.error());
      if (!hidden->empty()) t.function_hidden.emplace(peer, std::move(*hidden));
    }
  }
  auto s = cell.write();
  for (size_t i = 0; i + 1 < failures.size(); i += 2) {
    if (s->logged_errors.insert(failures[i]).second) {
      QLOG(Error, "script", "[net] {}; table {} is not sent until it is fixed", failures[i], failures[i + 1]);
    }
  }
  net::command::Snapshot command;
  command.tick = tick;
  command.time = time;
  for (ReadTable& t : tables) {
    if (!t.items) continue;
    net::TableSnapshot out;
    out.name = t.name;
    std::vector<PlacedItem> placed = placed_items(t.binding, *t.items);
    for (uint32_t peer : targets) {
      std::vector<net::ItemKey> hidden;
      if (auto f = t.function_hidden.find(peer); f != t.function_hidden.end()) {
        hidden.assign(f->second.begin(), f->second.end());
      } else {
        hidden = rule_hidden_keys(*s, t.name, t.binding, *t.items, placed, peer);
      }
      if (!hidden.empty()) out.hidden.emplace_back(peer, std::move(hidden));
    }
    if (t.binding.visible.kind == Visibility::Kind::Circle) out.position.emplace(t.binding.visible.x, t.binding.visible.y);
    auto declared = s->tables.find(t.name);  // a visibility function may have declared it again
    if (declared == s->tables.end()) {
      out.state = std::move(*t.items);
    } else {
      take_changes(out, declared->second.captured, *t.items);
      declared->second.captured = std::move(*t.items);
    }
    command.tables.push_back(std::move(out));
  }
  for (uint32_t peer : targets) {
    if (auto c = s->interest.find(peer); c != s->interest.end()) command.circles.push_back({peer, c->second});
  }
  push_net_command(*s, std::move(command));
  s->snapshots_built += 1;
  s->snapshot_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return {};
}

}  // namespace quarlo::script
