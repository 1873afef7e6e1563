// net_types.cpp: NetType and the field type constructors. A NetType never changes after it is made; its
// block holds a shared pointer to the field type, reset by __gc (safe to run twice). `bool` is made once
// at registration, so every read of quarlo.net.bool gives the same userdata.
#include "ns/net/net_types.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "errors.h"
#include "ns/net/net_api.h"
#include "quarlo/core/number_text.h"

namespace quarlo::script {
namespace {

// Makes the field type values that scripts hand to a schema and turns them back into C++ types. A
// constructor checks its arguments in order, returns the first failure as an error value, and
// otherwise passes a FieldType to push_net_type, which stores a copy behind a shared pointer
// inside a Lua userdata. arg_net_type and parse_schema_fields read that userdata back, and both
// treat a block emptied by its finaliser as a wrong argument. register_net_types puts the
// constructors on the quarlo.net table.
constexpr int64_t kMaxTypeCount = 65536;  // most string bytes and list elements a field type allows

using TypeBox = std::shared_ptr<const net::FieldType>;

// Uses the unchecked lua_touserdata so that a finaliser does not raise a Lua error. An empty
// shared pointer remains in the block, and that is the state the readers test for.
int type_gc(lua_State* L) {
  if (auto* box = static_cast<TypeBox*>(lua_touserdata(L, 1))) box->reset();
  return 0;
}

int type_tostring(lua_State* L) {
  // The check raises a Lua error on a foreign value, so it comes before any std::string exists.
  auto* box = static_cast<TypeBox*>(luaL_checkudata(L, 1, kNetType.key));
  std::string text = *box ? net_type_text(**box) : std::string("net.Type");
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

void push_type_metatable(lua_State* L) {
  // The metatable is left on the stack whichever way this test goes, because push_net_type
  // attaches it next; the handlers are set only when the test succeeds.
  if (userdata_metatable(L, kNetType)) {
    lua_pushcfunction(L, type_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, type_tostring);
    lua_setfield(L, -2, "__tostring");
  }
}

ArgResult<int> type_int(lua_State* L) {
  CallArgs args(L, "quarlo.net.int");
  auto lo = arg_integer(args, 1, "lo");
  if (!lo) return err(lo.error());
  auto hi = arg_integer(args, 2, "hi");
  if (!hi) return err(hi.error());
  // Equal bounds pass: int(5, 5) is built, while int(5, 4) is refused and the message points at
  // hi.
  if (*hi < *lo) return err(arg_error(args, 2, "hi", fmt::format("expected hi >= lo ({}), got {}", *lo, *hi)));
  push_net_type(L, net::FieldType::integer(*lo, *hi));
  return 1;
}

ArgResult<int> type_num(lua_State* L) {
  CallArgs args(L, "quarlo.net.num");
  auto lo = arg_number(args, 1, "lo");
  if (!lo) return err(lo.error());
  auto hi = arg_number(args, 2, "hi");
  if (!hi) return err(hi.error());
  auto step = arg_number(args, 3, "step");
  if (!step) return err(step.error());
  // NaN and the infinities are refused here whichever bound holds them, and the error is reported
  // against hi even when lo is the bad one.
  if (!(std::isfinite(*lo) && std::isfinite(*hi) && *lo <= *hi)) {
    return err(arg_error(args, 2, "hi",
                         fmt::format("expected finite lo <= hi, got {}..{}", number_text_nan(*lo), number_text_nan(*hi))));
  }
  if (!(std::isfinite(*step) && *step > 0)) {
    return err(arg_error(args, 3, "step", fmt::format("expected a step > 0, got {}", number_text_nan(*step))));
  }
  push_net_type(L, net::FieldType::number(*lo, *hi, *step));
  return 1;
}

ArgResult<int64_t> type_count(const CallArgs& args, int n, const char* name) {
  auto v = arg_integer(args, n, name);
  if (!v) return err(v.error());
  // This range is what lets str and list narrow the count to uint32_t without loss: 0 and 65536
  // pass, -1 and 65537 do not.
  if (*v < 0 || *v > kMaxTypeCount) return err(arg_error(args, n, name, fmt::format("expected 0..{}, got {}", kMaxTypeCount, *v)));
  return *v;
}

ArgResult<int> type_str(lua_State* L) {
  CallArgs args(L, "quarlo.net.str");
  auto max_len = type_count(args, 1, "max_len");
  if (!max_len) return err(max_len.error());
  push_net_type(L, net::FieldType::string(static_cast<uint32_t>(*max_len)));
  return 1;
}

ArgResult<int> type_enum(lua_State* L) {
  CallArgs args(L, "quarlo.net.enum");
  auto names = arg_table(args, 1, "names");
  if (!names) return err(names.error());
  std::vector<std::string> list;
  // Reads entries 1, 2, ... up to the first nil, so a table with only string keys gives an empty
  // list and is refused after the loop.
  for (lua_Integer i = 1;; ++i) {
    int type = lua_rawgeti(L, *names, i);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    // Compares the exact type because Lua's own string test also accepts numbers; {"a", 7}
    // therefore fails at the second entry.
    if (type != LUA_TSTRING) {
      std::string got(lua_type_name(L, -1));
      lua_pop(L, 1);
      return err(arg_error(args, 1, "names", fmt::format("expected strings, got a {}", got)));
    }
    std::string name = lua_text(L, -1);
    lua_pop(L, 1);
    // A linear search keeps the names in script order; {"a", "b", "a"} fails at the third entry.
    if (std::find(list.begin(), list.end(), name) != list.end()) {
      return err(arg_error(args, 1, "names", fmt::format("lists \"{}\" twice", name)));
    }
    list.push_back(std::move(name));
  }
  if (list.empty()) return err(arg_error(args, 1, "names", "expected at least one name"));
  push_net_type(L, net::FieldType::enumeration(std::move(list)));
  return 1;
}

ArgResult<int> type_list(lua_State* L) {
  CallArgs args(L, "quarlo.net.list");
  auto of = arg_net_type(args, 1, "of");
  if (!of) return err(of.error());
  auto max = type_count(args, 2, "max");
  if (!max) return err(max.error());
  // `of` points into the argument's userdata, which stays alive because the argument is still on
  // the Lua stack during this call.
  push_net_type(L, net::FieldType::list(**of, static_cast<uint32_t>(*max)));
  return 1;
}

ArgResult<int> type_ref(lua_State* L) {
  CallArgs args(L, "quarlo.net.ref");
  auto schema = arg_string(args, 1, "schema");
  if (!schema) return err(schema.error());
  if (schema->empty()) return err(arg_error(args, 1, "schema", "expected a schema name, got \"\""));
  push_net_type(L, net::FieldType::ref(std::move(*schema)));
  return 1;
}

}  // namespace

std::string net_type_text(const net::FieldType& type) {
  using Kind = net::FieldType::Kind;
  // Lists recurse through their element type, so a list of up to 2 lists of up to 4 bools prints
  // as net.list(net.list(net.bool, 4), 2).
  switch (type.kind) {
    case Kind::Bool:
      return "net.bool";
    case Kind::Int:
      return fmt::format("net.int({}, {})", type.int_lo, type.int_hi);
    case Kind::Num:
      return fmt::format("net.num({}, {}, {})", number_text_nan(type.lo), number_text_nan(type.hi),
                         number_text_nan(type.step));
    case Kind::Str:
      return fmt::format("net.str({})", type.max);
    case Kind::Enum:
      // In the format string a doubled brace prints one literal brace, and the inner pair takes
      // the joined names: a and b give net.enum({a, b}).
      return fmt::format("net.enum({{{}}})", fmt::join(type.names, ", "));
    case Kind::List:
      return fmt::format("net.list({}, {})", type.of ? net_type_text(*type.of) : std::string("net.bool"), type.max);
    case Kind::Ref:
      return fmt::format("net.ref(\"{}\")", type.schema);
  }
  return "net.Type";
}

void push_net_type(lua_State* L, const net::FieldType& type) {
  void* block = lua_newuserdatauv(L, sizeof(TypeBox), 0);
  // The shared pointer must be constructed before the metatable is attached. With the order
  // reversed, a collection in between could run type_gc on raw memory.
  new (block) TypeBox(std::make_shared<const net::FieldType>(type));
  push_type_metatable(L);
  lua_setmetatable(L, -2);
}

// The returned pointer is borrowed from the userdata's block: use it only while the argument is
// reachable from Lua, or copy the type.
ArgResult<const net::FieldType*> arg_net_type(const CallArgs& args, int n, std::string_view name) {
  auto block = arg_userdata(args, n, name, kNetType);
  if (!block) return err(block.error());
  const TypeBox& box = *static_cast<const TypeBox*>(*block);
  if (!box) return err(arg_type_error(args, n, name, kNetType.expected));
  return box.get();
}

void register_net_types(lua_State* L, int net_index) {
  static constexpr ApiFunction kConstructors[] = {
      {"int", lua_entry<type_int>}, {"num", lua_entry<type_num>},   {"str", lua_entry<type_str>},
      {"enum", lua_entry<type_enum>}, {"list", lua_entry<type_list>}, {"ref", lua_entry<type_ref>},
  };
  // Made absolute first, since each push below would shift a relative index: -1 would name the
  // pushed value instead of the table.
  net_index = lua_absindex(L, net_index);
  push_net_type(L, net::FieldType::boolean());
  lua_setfield(L, net_index, "bool");
  for (const ApiFunction& f : kConstructors) {
    lua_pushcfunction(L, f.fn);
    lua_setfield(L, net_index, f.name);
  }
}

ArgResult<net::Schema> parse_schema_fields(const CallArgs& args) {
  lua_State* L = args.lua();
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  if (name->empty()) return err(arg_error(args, 1, "name", "expected a schema name, got \"\""));
  auto fields = arg_table(args, 2, "fields");
  if (!fields) return err(fields.error());
  net::Schema schema;
  schema.name = std::move(*name);
  lua_pushnil(L);
  while (lua_next(L, *fields) != 0) {  // key -2, value -1
    // The key's type is tested before its text is read, because converting a number key to a
    // string in place would confuse lua_next.
    if (lua_type(L, -2) != LUA_TSTRING) {
      lua_pop(L, 2);
      return err(arg_error(args, 2, "fields", "expected field names (strings) as keys"));
    }
    std::string field = lua_text(L, -2);
    // luaL_testudata returns null for a foreign value instead of raising, so the error can name
    // the field and the C++ locals unwind normally.
    auto* box = static_cast<TypeBox*>(luaL_testudata(L, -1, kNetType.key));
    if (box == nullptr || !*box) {
      std::string got(lua_type_name(L, -1));
      // Leaving the walk early means removing both the key and the value; a finished walk has
      // already had its last key popped by lua_next.
      lua_pop(L, 2);
      return err(arg_error(args, 2, "fields",
                           fmt::format("field \"{}\" expected a net type (net.int(...), net.str(...), ...), got {}", field, got)));
    }
    // Copies the field type, so the schema stays valid after the script's userdata is collected.
    schema.fields.insert_or_assign(std::move(field), **box);
    lua_pop(L, 1);
  }
  return schema;
}

}  // namespace quarlo::script
