// save_times.cpp: the modification times quarlo.save reports. Under the test harness a write is
// stamped with the test clock, so listings do not depend on the file system's clock.
#include <lua.hpp>

#include "ns/save/save.h"
#include "table_fields.h"
#include "test_state.h"

namespace quarlo::script {

void test_record_save_write(ScriptState& state, std::string_view name) {
  if (state.test) state.test->save_times[std::string(name)] = state.test->clock;
}

void push_save_modified_time(lua_State* L, const ScriptState& state, std::string_view name,
                             std::optional<int64_t> file_time) {
  if (state.test) {
    auto found = state.test->save_times.find(std::string(name));
    if (found != state.test->save_times.end()) {
      push_whole_number(L, found->second);  // a whole clock reads as a file's time does
      return;
    }
  }
  if (file_time) lua_pushinteger(L, *file_time);
  else lua_pushnil(L);
}

}  // namespace quarlo::script
