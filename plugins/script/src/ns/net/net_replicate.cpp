// net_replicate.cpp: quarlo.net.replicate: binding one of the game's tables to the network.
//
// The options are read in the table's order into a ReplicatedTable; then the kind is derived (lerp or
// predict want a snapshot table), the cross rules are tested in a fixed order, and the schema must
// exist. Only a declaration that passes every check is queued and stored; a name declared again
// replaces the whole earlier record, sent items and touch marks included.
#include <lua.hpp>

#include <cmath>

#include <fmt/format.h>

#include "ns/net/net_api.h"
#include "ns/net/net_tables.h"

namespace quarlo::script {
namespace {

// Text for the unknown-option error. It has to be kept in step with the branches of
// read_replicate_option by hand, as nothing links the two.
constexpr const char* kReplicateKeys = "key, owner, authority, visible, reliable, lerp, predict, smooth, snap, schema, dirty";

// Takes a function or one of two record forms. For a function only the kind is set here;
// net_replicate stores the reference once all checks have passed.
ArgResult<void> read_visible(const CallArgs& args, int value, ReplicatedTable& table) {
  lua_State* L = args.lua();
  int type = lua_type(L, value);
  if (type == LUA_TFUNCTION) {
    table.visible.kind = Visibility::Kind::Function;
    return {};
  }
  if (type != LUA_TTABLE) {
    return err(arg_error(args, 3, "opts",
                         fmt::format("field \"visible\" expected {{ owner = field }}, {{ x = field, y = field }} or "
                                     "function(peer, key, entry), got {}",
                                     lua_type_name(L, value))));
  }
  // The names are gathered first and judged after the walk, because a Lua table gives its keys in
  // no fixed order and x may come before or after y.
  std::optional<std::string> owner, x, y;
  auto read = for_each_option(args, value, [&](std::string_view key, int field) -> ArgResult<void> {
    if (lua_type(L, field) != LUA_TSTRING) {
      return err(arg_error(args, 3, "opts", fmt::format("field \"visible.{}\" expected a field name", key)));
    }
    // A null slot means the key is none of the three known names.
    std::optional<std::string>* slot = key == "owner" ? &owner : key == "x" ? &x : key == "y" ? &y : nullptr;
    if (slot == nullptr) {
      return err(arg_error(args, 3, "opts", fmt::format("unknown field \"visible.{}\" (expected owner, or x and y)", key)));
    }
    *slot = lua_text(L, field);
    return {};
  });
  if (!read) return read;
  if (owner && !x && !y) {
    table.visible.kind = Visibility::Kind::Owner;
    // The owner form fills the same field as the owner option, so visible = { owner = "id" } also
    // satisfies the rules that ask for an owner field.
    table.owner = *owner;
  } else if (!owner && x && y) {
    table.visible.kind = Visibility::Kind::Circle;
    table.visible.x = *x;
    table.visible.y = *y;
  } else {
    // Reached by an empty record, by x or y alone, and by owner mixed with either of them.
    return err(arg_error(args, 3, "opts", "field \"visible\" takes { owner = field } or { x = field, y = field }"));
  }
  return {};
}

ArgResult<void> read_lerp(const CallArgs& args, int value, ReplicatedTable& table) {
  lua_State* L = args.lua();
  int type = lua_type(L, value);
  if (type == LUA_TBOOLEAN) {
    // True selects every numeric field and false switches sampling between snapshots off; both
    // leave the list of names empty.
    table.lerp = {lua_toboolean(L, value) ? LerpRule::Kind::AllNumeric : LerpRule::Kind::Off, {}};
    return {};
  }
  if (type != LUA_TTABLE) {
    return err(arg_error(args, 3, "opts",
                         fmt::format("field \"lerp\" expected true or a list of field names, got {}", lua_type_name(L, value))));
  }
  std::vector<std::string> fields;
  // The list is read with raw access from index 1 up to the first nil, so names after a hole are
  // not seen: { "x", nil, "y" } gives just x.
  for (lua_Integer i = 1;; ++i) {
    int item = lua_rawgeti(L, value, i);
    if (item == LUA_TNIL) {
      // Each path out of the loop pops what it pushed, since the walk over the options is still
      // using the same stack.
      lua_pop(L, 1);
      break;
    }
    if (item != LUA_TSTRING) {
      std::string got(lua_type_name(L, -1));
      lua_pop(L, 1);
      return err(arg_error(args, 3, "opts", fmt::format("field \"lerp\" expected field names, got a {}", got)));
    }
    fields.push_back(lua_text(L, -1));
    lua_pop(L, 1);
  }
  // An empty list gives the default rule, not a Fields rule without names.
  table.lerp = fields.empty() ? LerpRule{} : LerpRule{LerpRule::Kind::Fields, std::move(fields)};
  return {};
}

// An integer, or a finite float, >= 0.
ArgResult<double> read_min_number_opt(const CallArgs& args, std::string_view key, int value) {
  lua_State* L = args.lua();
  if (lua_type(L, value) == LUA_TNUMBER) {
    double x = lua_isinteger(L, value) ? static_cast<double>(lua_tointeger(L, value)) : lua_tonumber(L, value);
    // Infinity and NaN fail this test and fall through to the error, as do numeric strings, which
    // are not of the number type. Zero is accepted.
    if (std::isfinite(x) && x >= 0) return x;
  }
  return err(arg_error(args, 3, "opts",
                       fmt::format("field \"{}\" expected a number >= {}, got {}", key, 0, described_value(L, value))));
}

ArgResult<std::string> read_string_opt(const CallArgs& args, std::string_view key, int value) {
  lua_State* L = args.lua();
  // Tests the real type, so a number is refused although Lua could convert it to a string.
  if (lua_type(L, value) != LUA_TSTRING) {
    return err(arg_error(args, 3, "opts", fmt::format("field \"{}\" expected string, got {}", key, lua_type_name(L, value))));
  }
  return lua_text(L, value);
}

// One entry of the options; `reliable` records whether and how that option was given.
ArgResult<void> read_replicate_option(const CallArgs& args, std::string_view key, int value, ReplicatedTable& table,
                                      std::optional<bool>& reliable) {
  // Each option is checked by itself here. Rules between options wait for broken_rule, because the
  // walk order is not fixed and a related option may still be to come.
  lua_State* L = args.lua();
  if (key == "key" || key == "owner" || key == "schema") {
    auto text = read_string_opt(args, key, value);
    if (!text) return err(text.error());
    (key == "key" ? table.key : key == "owner" ? table.owner : table.schema) = std::move(*text);
    return {};
  }
  if (key == "reliable" || key == "dirty") {
    if (lua_type(L, value) != LUA_TBOOLEAN) {
      return err(arg_error(args, 3, "opts", fmt::format("field \"{}\" expected boolean", key)));
    }
    if (key == "reliable") {
      // Kept outside the table as an optional, since broken_rule treats a missing option
      // differently from an explicit false.
      reliable = lua_toboolean(L, value) != 0;
    } else {
      table.dirty = lua_toboolean(L, value) != 0;
    }
    return {};
  }
  if (key == "authority") {
    auto text = read_string_opt(args, key, value);
    if (!text) return err(text.error());
    if (*text != "server" && *text != "owner") {
      return err(arg_error(args, 3, "opts",
                           fmt::format("field \"authority\" expected \"server\" or \"owner\", got \"{}\"", *text)));
    }
    table.authority_owner = *text == "owner";
    return {};
  }
  if (key == "lerp") return read_lerp(args, value, table);
  if (key == "predict") {
    int type = lua_type(L, value);
    if (type == LUA_TBOOLEAN) {
      table.predict = lua_toboolean(L, value) != 0;
    } else if (type == LUA_TSTRING) {
      // A string does two jobs: predict = "id" switches prediction on and names the owner field,
      // so no separate owner option is needed.
      table.predict = true;
      table.owner = lua_text(L, value);
    } else {
      return err(arg_error(args, 3, "opts",
                           fmt::format("field \"predict\" expected true or the owner field's name, got {}",
                                       lua_type_name(L, value))));
    }
    return {};
  }
  if (key == "smooth" || key == "snap") {
    auto x = read_min_number_opt(args, key, value);
    if (!x) return err(x.error());
    (key == "smooth" ? table.smooth : table.snap) = *x;
    return {};
  }
  if (key == "visible") return read_visible(args, value, table);
  return err(arg_error(args, 3, "opts", fmt::format("unknown field \"{}\" (expected {})", key, kReplicateKeys)));
}

// The kind and the cross rules, in their fixed order; the first broken one is the error.
const char* broken_rule(ReplicatedTable& table, std::optional<bool> reliable) {
  // Besides testing the rules this sets table.snapshot, which the later rules read, so the
  // derivation has to stay above them.
  bool wants_snapshot = table.lerp.kind != LerpRule::Kind::Off || table.predict;
  if (reliable == true && wants_snapshot) return "lerp and predict need a snapshot table: drop reliable = true";
  // An explicit false makes a snapshot table even without lerp or predict. With the option
  // missing, lerp or predict alone decides: lerp = true gives a snapshot table, no options at all
  // a reliable one.
  table.snapshot = reliable == false || (!reliable && wants_snapshot);
  if (table.authority_owner && table.owner.empty()) {
    return "authority = \"owner\" needs the owner field (owner = \"field\" or visible = { owner = \"field\" })";
  }
  if (table.authority_owner && table.snapshot) {
    return "authority = \"owner\" works on reliable tables only; predict = \"owner\" is the snapshot way";
  }
  if (table.predict && table.owner.empty()) {
    return "predict = true needs the owner field (owner = \"field\", or predict = \"field\")";
  }
  // Visibility by owner is not counted, so it is allowed on reliable tables as well.
  bool filtered = table.visible.kind == Visibility::Kind::Circle || table.visible.kind == Visibility::Kind::Function;
  if (!table.snapshot && filtered) return "visible = function or { x, y } works on snapshot tables (reliable = false)";
  return nullptr;
}

}  // namespace

// Everything that can refuse the declaration comes first, and the registry and the session are
// changed after that. A refused call therefore leaves an earlier binding of the same name working.
ArgResult<int> net_replicate(lua_State* L) {
  CallArgs args(L, "quarlo.net.replicate");
  SessionCell& cell = held_session(L);
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  if (name->empty()) return err(arg_error(args, 1, "name", "expected a table name, got \"\""));
  auto t = arg_table(args, 2, "t");
  if (!t) return err(t.error());
  auto opts = arg_opt_table(args, 3, "opts");
  if (!opts) return err(opts.error());
  ReplicatedTable table;
  std::optional<bool> reliable;
  if (*opts) {
    auto read = for_each_option(args, **opts, [&](std::string_view key, int value) -> ArgResult<void> {
      return read_replicate_option(args, key, value, table, reliable);
    });
    if (!read) return err(read.error());
  }
  if (const char* rule = broken_rule(table, reliable)) return err(arg_error(args, 3, "opts", rule));
  // A schema is looked up at the time of the call, so net.schema has to run before the table that
  // names it. An empty name skips the lookup.
  if (!table.schema.empty() && cell.read()->schemas.get(table.schema) == nullptr) {
    return err(arg_error(args, 3, "opts",
                         fmt::format("field \"schema\" names \"{}\", which no net.schema defined (define it first)",
                                     table.schema)));
  }
  if (table.visible.kind == Visibility::Kind::Function) {  // the walk popped the value; read it again
    lua_pushliteral(L, "visible");
    lua_rawget(L, **opts);
    table.visible.function_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_pushvalue(L, *t);
  // The registry reference keeps the game's table alive while it is bound, even if the script
  // drops its own references.
  table.table_ref = luaL_ref(L, LUA_REGISTRYINDEX);
  ReplicatedTable dropped;
  {
    auto s = cell.write();
    // The declaration is built from the table before the move below empties it.
    push_net_command(*s, net::command::Replicate{table.decl(*name)});
    table.resend = s->replaced;
    auto [it, fresh] = s->tables.try_emplace(*name);
    // The earlier record is moved out, not destroyed in place, because it holds registry
    // references that must be given back once the borrow has ended. For a new name dropped keeps
    // its defaults.
    if (!fresh) dropped = std::move(it->second);
    it->second = std::move(table);
  }
  // Runs after the block so that this work on the Lua state happens without a borrow of the
  // session.
  release_dirty_cache(L, dropped.dirty_state);
  for (int ref : {dropped.table_ref, dropped.visible.function_ref}) {
    // 0 stands for no reference held, as with a table that has no visibility function; luaL_ref
    // does not return 0 for a table or a function.
    if (ref != 0) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  }
  return 0;
}

}  // namespace quarlo::script
