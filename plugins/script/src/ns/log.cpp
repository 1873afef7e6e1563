// log.cpp: quarlo.log.info, warn and error: the game's lines in the engine log under target "script",
// each behind the script's label.
#include <lua.hpp>

#include <fmt/format.h>

#include "binding.h"
#include "ns/app/app.h"
#include "quarlo/log/log.h"

namespace quarlo::script {
namespace {

template <log::Level Level>
ArgResult<int> write_line(lua_State* L) {
  static constexpr const char* kNames[] = {"quarlo.log.error", "quarlo.log.warn", "quarlo.log.info"};
  CallArgs args(L, kNames[Level == log::Level::Error ? 0 : Level == log::Level::Warn ? 1 : 2]);
  auto text = arg_string(args, 1, "s");
  if (!text) return err(text.error());
  std::string label = script_state(L).entry_name;
  if (log::enabled(Level, "script")) log::write(Level, "script", fmt::format("[{}] {}", label, *text));
  return 0;
}

constexpr ApiFunction kFunctions[] = {
    {"info", lua_entry<write_line<log::Level::Info>>},
    {"warn", lua_entry<write_line<log::Level::Warn>>},
    {"error", lua_entry<write_line<log::Level::Error>>},
};

}  // namespace

std::string plural_count(uint64_t count, std::string_view noun) {
  return count == 1 ? fmt::format("1 {}", noun) : fmt::format("{} {}s", count, noun);
}

void register_log_api(lua_State* L, int quarlo_index, const char* field, const StateHandle&) {
  install_namespace(L, quarlo_index, field, kFunctions);
}

}  // namespace quarlo::script
