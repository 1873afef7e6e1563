// run_limit.cpp: the count hook and its record.
//
// The hook runs every kHookInstructions virtual machine instructions, so a tight loop is caught within a
// fraction of a millisecond of its deadline while ordinary code pays two atomic loads per that many
// instructions. The run's time limit is the stop flag's deadline, so the engine's long loops end at the
// same moment as game code; the record (a plain userdata in the registry) keeps the limits for the
// messages and the frame budget.
#include "run_limit.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <new>

#include "quarlo/core/number_text.h"
#include "quarlo/core/stop_flag.h"

namespace quarlo::script {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRunLimitKey = "quarlo.run_limit";
constexpr int kHookInstructions = 100000;

struct RunLimitRecord {
  RunLimit limit;
  Clock::time_point frame_deadline = Clock::time_point::max();  // frame-limited runs only
};

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

RunLimitRecord* record_of(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kRunLimitKey);
  auto* r = static_cast<RunLimitRecord*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return r;
}

// Raises the message at the running line: inside a hook, stack level 0 is the game code that was
// interrupted.
[[noreturn]] void stop(lua_State* L, const std::string& message) {
  luaL_where(L, 0);
  lua_pushlstring(L, message.data(), message.size());
  lua_concat(L, 2);
  lua_error(L);
  std::abort();  // lua_error does not return
}

void stop_hook(lua_State* L, lua_Debug*) {
  const RunLimitRecord* r = record_of(L);
  if (StopCause due = stop_due(); due != StopCause::None) {
    if (due == StopCause::RunTimeLimit && r && r->limit.seconds > 0) {
      stop(L, fmt::format("the run's time limit of {} s has passed; stopped game code that was still running",
                          number_text(r->limit.seconds)));
    }
    stop(L, std::string(stop_message(due)));
  }
  if (r && r->limit.frames != 0 && Clock::now() >= r->frame_deadline) {
    stop(L, fmt::format("game code ran for {} s in one frame of a run limited to {} frames; stopped it",
                        number_text(kFrameBudget), r->limit.frames));
  }
}

}  // namespace

void install_stop_hook(lua_State* L) { lua_sethook(L, stop_hook, LUA_MASKCOUNT, kHookInstructions); }

void install_run_limit(lua_State* L, const RunLimit& limit) {
  if (limit.seconds <= 0 && limit.frames == 0) return;
  new (lua_newuserdatauv(L, sizeof(RunLimitRecord), 0)) RunLimitRecord{limit};
  lua_setfield(L, LUA_REGISTRYINDEX, kRunLimitKey);
  if (limit.seconds > 0) arm_stop_deadline(StopCause::RunTimeLimit, limit.seconds + kRunLimitGrace);
  mark_run_frame(L);
}

void mark_run_frame(lua_State* L) {
  RunLimitRecord* r = record_of(L);
  if (r && r->limit.frames != 0) r->frame_deadline = after(kFrameBudget);
}

}  // namespace quarlo::script
