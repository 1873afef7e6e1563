// save.h: the quarlo.save namespace: named, versioned saves of plain tables, read back against the
// game's defaults (save.cpp), their listing (save_listing.cpp) and modification times (save_times.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "binding.h"
#include "script_state.h"

struct lua_State;

namespace quarlo::script {

inline constexpr size_t kMaxSaveName = 64;

void register_save_api(lua_State* L, int quarlo_index, const char* field, const StateHandle& state);

// Argument 1 ("name"): 1..64 ASCII letters, digits, '_' or '-' (a number as its text).
ArgResult<std::string> save_name_check(const CallArgs& args);
// Argument 2 ("version"): an integer in 0..4294967295.
ArgResult<uint32_t> save_version_arg(const CallArgs& args);

// The folder this game instance's saves live in: the run's save folder, or a simulated peer's own
// folder inside it.
std::filesystem::path save_folder_of(const ScriptState& state);

// list, exists, modified, delete.
std::span<const ApiFunction> save_listing_functions();

// Test mode: records the save's write at the test clock's time. Outside test mode nothing.
void test_record_save_write(ScriptState& state, std::string_view name);
// Pushes the save's modification time: the test clock's record (a float) in test mode, else the file's
// time (an integer of Unix seconds) when known, else nil.
void push_save_modified_time(lua_State* L, const ScriptState& state, std::string_view name,
                             std::optional<int64_t> file_time);

}  // namespace quarlo::script
