// save_listing.cpp: quarlo.save.list, exists, modified and delete, answered from the files' headers.
#include <lua.hpp>

#include <fmt/format.h>

#include "ns/save/save.h"
#include "quarlo/save/save_listing.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

// Lists, probes and deletes the saves in the calling state's save folder. The functions that take
// a name check it before they touch that folder, and a bad name is returned as an error. Times go
// from SaveInfo through file_time to push_save_modified_time, where a time recorded on the test
// clock wins over the file's own, so remove must drop that record as well as the file.
std::optional<int64_t> file_time(const save::SaveInfo& info) {
  if (!info.modified) return std::nullopt;
  return static_cast<int64_t>(*info.modified);
}

ArgResult<int> list(lua_State* L) {
  const ScriptState& s = script_state(L);
  std::vector<save::SaveInfo> saves = save::list_saves(save_folder_of(s));
  lua_createtable(L, static_cast<int>(saves.size()), 0);
  for (size_t i = 0; i < saves.size(); ++i) {
    const save::SaveInfo& info = saves[i];
    lua_createtable(L, 0, 4);
    lua_pushlstring(L, info.name.data(), info.name.size());
    lua_setfield(L, -2, "name");
    lua_pushinteger(L, info.version);
    lua_setfield(L, -2, "version");
    lua_pushinteger(L, info.bytes);
    lua_setfield(L, -2, "bytes");
    // Exactly one value is pushed in each case, which the setfield below relies on; an unknown
    // time is nil, and so leaves the entry without a `modified` field.
    push_save_modified_time(L, s, info.name, file_time(info));
    lua_setfield(L, -2, "modified");
    lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
  }
  return 1;
}

ArgResult<int> exists(lua_State* L) {
  CallArgs args(L, "quarlo.save.exists");
  auto name = save_name_check(args);
  if (!name) return err(name.error());
  lua_pushboolean(L, save::save_info(save_folder_of(script_state(L)), *name).has_value());
  return 1;
}

ArgResult<int> modified(lua_State* L) {
  CallArgs args(L, "quarlo.save.modified");
  auto name = save_name_check(args);
  if (!name) return err(name.error());
  std::optional<save::SaveInfo> info = save::save_info(save_folder_of(script_state(L)), *name);
  // A save that isn't found and a save whose time is unknown both read as nil; exists tells them
  // apart.
  if (!info) lua_pushnil(L);
  else push_save_modified_time(L, script_state(L), *name, file_time(*info));
  return 1;
}

ArgResult<int> remove(lua_State* L) {
  CallArgs args(L, "quarlo.save.delete");
  auto name = save_name_check(args);
  if (!name) return err(name.error());
  ScriptState& s = script_state(L);
  auto removed = save::delete_save(save_folder_of(s), *name);
  if (!removed) return err(call_error(args, fmt::format("cannot delete save \"{}\": {}", *name, removed.error().message())));
  // Reached after a successful delete, so a failed one keeps its recorded time. Erasing a name
  // with no record does nothing.
  if (s.test) s.test->save_times.erase(*name);
  lua_pushboolean(L, *removed);
  return 1;
}

// Constant with static storage, so the span handed to register_save_api stays valid. The function
// is called remove because delete is a C++ keyword.
constexpr ApiFunction kListing[] = {
    {"list", lua_entry<list>},
    {"exists", lua_entry<exists>},
    {"modified", lua_entry<modified>},
    {"delete", lua_entry<remove>},
};

}  // namespace

std::span<const ApiFunction> save_listing_functions() { return kListing; }

}  // namespace quarlo::script
