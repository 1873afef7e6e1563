// save.cpp: quarlo.save.write and read. Nothing wrong with a file ever raises: a missing, damaged,
// outdated or unreadable save reads as the caller's defaults with one log line; only arguments (and a
// failing Lua state) raise.
#include "ns/save/save.h"

#include <lua.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "json_conversion.h"
#include "quarlo/log/log.h"
#include "quarlo/save/save_store.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

constexpr int kMergeDepth = 64;

bool name_byte_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A table's shape: an array (a sequence part), a record (keys but no sequence), or empty, which fits
// either.
enum class Shape { Empty, Array, Record };

Shape table_shape(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (lua_rawlen(L, index) > 0) return Shape::Array;
  lua_pushnil(L);
  if (lua_next(L, index) == 0) return Shape::Empty;
  lua_pop(L, 2);
  return Shape::Record;
}

bool shapes_differ(Shape a, Shape b) { return a != Shape::Empty && b != Shape::Empty && a != b; }

const char* shape_name(Shape s) { return s == Shape::Array ? "an array" : "a record"; }

// What a read is checking, for its warnings: which save, and the keys down to the table being merged.
struct MergeSite {
  const std::string& label;
  const std::string& name;
  uint32_t version;
  std::vector<std::string> keys;
};

std::string key_text(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TNUMBER && lua_isinteger(L, index)) return std::to_string(lua_tointeger(L, index));
  if (lua_type(L, index) == LUA_TSTRING) return lua_tostring(L, index);
  return luaL_typename(L, index);
}

// Fills the stored table from the defaults: a key missing or of another type takes the default value
// itself (tables by reference); records below the top are compared with records, deeper than `depth`
// levels nothing is compared. A table where the defaults hold a table of the other shape (an array for
// a record, or the reverse) is damage too: it takes the default, with a warning, so that what is read
// can always be written again.
void merge_save_defaults(lua_State* L, int stored, int defaults, int depth, MergeSite& site) {
  luaL_checkstack(L, 4, "save defaults too deep for the Lua stack");
  stored = lua_absindex(L, stored);
  defaults = lua_absindex(L, defaults);
  lua_pushnil(L);
  while (lua_next(L, defaults) != 0) {  // key -2, default -1
    lua_pushvalue(L, -2);
    lua_rawget(L, stored);  // stored value -1
    bool tables = lua_istable(L, -1) && lua_istable(L, -2);
    Shape have = tables ? table_shape(L, -1) : Shape::Empty, want = tables ? table_shape(L, -2) : Shape::Empty;
    if (tables && depth > 1 && shapes_differ(have, want)) {
      site.keys.push_back(key_text(L, -3));
      QLOG(Warn, "script", "[{}] save \"{}\" v{} field \"{}\" is {} where the defaults hold {}; read as its default",
           site.label, site.name, site.version, fmt::join(site.keys, "."), shape_name(have), shape_name(want));
      site.keys.pop_back();
    }
    if (lua_isnil(L, -1) || lua_type_name(L, -1) != lua_type_name(L, -2) || (depth > 1 && shapes_differ(have, want))) {
      lua_pop(L, 1);
      lua_pushvalue(L, -2);
      lua_pushvalue(L, -2);
      lua_rawset(L, stored);
    } else if (tables && depth > 1 && have != Shape::Array && want != Shape::Array) {
      site.keys.push_back(key_text(L, -3));
      merge_save_defaults(L, -1, -2, depth - 1, site);
      site.keys.pop_back();
      lua_pop(L, 1);
    } else {
      lua_pop(L, 1);
    }
    lua_pop(L, 1);  // the default; the key stays for lua_next
  }
}

ArgResult<int> write(lua_State* L) {
  CallArgs args(L, "quarlo.save.write");
  auto name = save_name_check(args);
  if (!name) return err(name.error());
  auto version = save_version_arg(args);
  if (!version) return err(version.error());
  if (args.type(3) != LUA_TTABLE) return err(arg_type_error(args, 3, "data", "table"));
  auto value = table_to_json(L, args.index(3));
  if (!value) return err(arg_error(args, 3, "data", to_string(value.error())));
  std::string text = json_to_text(*value);
  auto written = save::write_save(save_folder_of(script_state(L)), *name, *version,
                                  std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!written) return err(call_error(args, fmt::format("cannot write save \"{}\": {}", *name, written.error().message())));
  test_record_save_write(script_state(L), *name);
  return 0;
}

ArgResult<int> read(lua_State* L) {
  CallArgs args(L, "quarlo.save.read");
  auto name = save_name_check(args);
  if (!name) return err(name.error());
  auto version = save_version_arg(args);
  if (!version) return err(version.error());
  auto defaults = arg_opt_table(args, 3, "defaults");
  if (!defaults) return err(defaults.error());
  auto give_defaults = [&] {
    if (*defaults) lua_pushvalue(L, **defaults);
    else lua_pushnil(L);
    return 1;
  };
  std::optional<std::vector<uint8_t>> payload = save::read_save(save_folder_of(script_state(L)), *name, *version);
  if (!payload) return give_defaults();
  const std::string& label = script_state(L).entry_name;
  const char* fallback = *defaults ? "defaults" : "nil";
  std::optional<nlohmann::json> value = parse_json_table(*payload);
  if (!value) {
    QLOG(Warn, "script", "[{}] save \"{}\" v{} is not a JSON table; read as {}", label, *name, *version, fallback);
    return give_defaults();
  }
  auto pushed = json_to_lua(L, *value);
  if (!pushed) {
    QLOG(Warn, "script", "[{}] save \"{}\" v{} {}; read as {}", label, *name, *version, pushed.error(), fallback);
    return give_defaults();
  }
  if (*defaults) {
    Shape have = table_shape(L, -1), want = table_shape(L, **defaults);
    if (shapes_differ(have, want)) {
      QLOG(Warn, "script", "[{}] save \"{}\" v{} is {} where the defaults are {}; read as defaults", label, *name,
           *version, shape_name(have), shape_name(want));
      lua_pop(L, 1);
      return give_defaults();
    }
    MergeSite site{label, *name, *version, {}};
    merge_save_defaults(L, -1, **defaults, kMergeDepth, site);
  }
  return 1;
}

}  // namespace

ArgResult<std::string> save_name_check(const CallArgs& args) {
  auto name = arg_string(args, 1, "name");
  if (!name) return err(name.error());
  bool ok = !name->empty() && name->size() <= kMaxSaveName && std::all_of(name->begin(), name->end(), name_byte_ok);
  if (!ok) {
    return err(arg_error(args, 1, "name",
                         fmt::format("must be 1-{} letters, digits, '_' or '-', got \"{}\"", kMaxSaveName, *name)));
  }
  return name;
}

ArgResult<uint32_t> save_version_arg(const CallArgs& args) {
  auto v = arg_integer(args, 2, "version");
  if (!v) return err(v.error());
  if (*v < 0 || *v > 4294967295) {
    return err(arg_error(args, 2, "version", fmt::format("expected integer 0..{}, got {}", 4294967295u, *v)));
  }
  return static_cast<uint32_t>(*v);
}

std::filesystem::path save_folder_of(const ScriptState& state) {
  std::filesystem::path root = save::save_dir();
  if (state.test && !state.test->save_subfolder.empty()) return root / state.test->save_subfolder;
  return root;
}

void register_save_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  std::span<const ApiFunction> listing = save_listing_functions();  // list, exists, modified, delete
  std::vector<ApiFunction> functions{{"write", lua_entry<write>}};
  functions.insert(functions.end(), listing.begin(), listing.end());
  functions.push_back({"read", lua_entry<read>});
  install_namespace(L, quarlo_index, field, functions);
}

}  // namespace quarlo::script
