// stop_hook.cpp: where the hook goes and when.
//
// The alarm's handler runs on the game thread, interrupting it anywhere, so everything it reads is a
// lock-free atomic the game thread changes in an order that leaves a consistent picture at every step,
// and all it does is lua_sethook, which Lua allows from a signal handler (it stores the hook and marks
// the threads' Lua frames; the interpreter looks at the mark at every backward jump). Only the game
// thread changes these records (one thread at a time runs game code), so the handler never races
// another thread.
//
// - The live game states are a list of userdatas, each in its own state's registry and unlinked by its
//   finalizer as the state closes, before the state's memory goes.
// - The chain holds the coroutines being resumed, innermost last: a resume stores its coroutine, then
//   counts it, and checks for a due stop after, so a ring that came in between is caught either way.
// - `rung` says a stop has fallen due since a hook last found nothing due; with it a resume pays one
//   load, not a clock reading, while no stop is due.
// - A hook that finds nothing due takes itself off, then looks again: a ring that came meanwhile finds
//   the hook gone, so the second look puts it back.
#include "stop_hook.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <new>

#include "quarlo/core/stop_alarm.h"
#include "quarlo/core/stop_flag.h"
#include "quarlo/log/log.h"
#include "run_limit.h"

namespace quarlo::script {
namespace {

constexpr const char* kStopWatchKey = "quarlo.stop_watch";

struct WatchedState {
  lua_State* L = nullptr;                    // the state's main thread
  std::atomic<WatchedState*> next{nullptr};  // the state made before it that still lives
};

// Resumes nest no deeper than Lua's limit of nested C calls (200); deeper ones are counted, not kept.
constexpr int kChainCapacity = 256;

std::atomic<WatchedState*> watched_states{nullptr};                  // the live game states, newest first
std::array<std::atomic<lua_State*>, kChainCapacity> resume_chain{};  // coroutines resumed, outermost first
std::atomic<int> resume_depth{0};                                    // resumes under way
std::atomic<bool> rung{false};           // a stop fell due since a hook last found none
std::atomic<bool> hook_for_good{false};  // no alarm: every state keeps the hook from the start

void stop_hook(lua_State* L, lua_Debug*);

// A hook already in place keeps its count: a loop that resumes a coroutine on every turn, and so passes
// here twice a turn, still reaches it.
void hook_thread(lua_State* L) noexcept {
  if (lua_gethook(L) == stop_hook && (lua_gethookmask(L) & LUA_MASKCOUNT)) return;
  lua_sethook(L, stop_hook, LUA_MASKCOUNT, kHookInstructions);
}

bool stop_hook_wanted() noexcept { return rung.load() && stop_due() != StopCause::None; }

void stop_hook(lua_State* L, lua_Debug*) {
  if (StopCause due = stop_due(); due != StopCause::None) raise_stop_error(L, due);
  if (hook_for_good.load()) return;
  rung.store(false);
  lua_sethook(L, nullptr, 0, 0);
  if (stop_due() != StopCause::None) {  // fell due meanwhile
    rung.store(true);
    hook_thread(L);
  }
}

// The alarm's handler: a stop has fallen due.
void ring_stop_hooks() noexcept {
  rung.store(true);
  for (WatchedState* w = watched_states.load(); w; w = w->next.load()) hook_thread(w->L);
  int depth = std::min(resume_depth.load(), kChainCapacity);
  for (int i = 0; i < depth; ++i) hook_thread(resume_chain[i].load());
}

// The watch's finalizer, as its state closes.
int unwatch_state(lua_State* L) {
  auto* gone = static_cast<WatchedState*>(lua_touserdata(L, 1));
  WatchedState* w = watched_states.load();
  if (w == gone) {
    watched_states.store(gone->next.load());
  } else {
    for (; w; w = w->next.load()) {
      if (w->next.load() == gone) {
        w->next.store(gone->next.load());
        break;
      }
    }
  }
  gone->~WatchedState();
  return 0;
}

// Keeps `co` on the chain while it lives.
class OnResumeChain {
 public:
  explicit OnResumeChain(lua_State* co) : depth_(resume_depth.load()) {
    if (depth_ < kChainCapacity) resume_chain[depth_].store(co);
    resume_depth.store(depth_ + 1);
    if (stop_hook_wanted()) hook_thread(co);
  }
  ~OnResumeChain() { resume_depth.store(depth_); }
  OnResumeChain(const OnResumeChain&) = delete;
  OnResumeChain& operator=(const OnResumeChain&) = delete;

 private:
  int depth_;
};

}  // namespace

void watch_game_state(lua_State* L) {
  if (!set_stop_alarm(&ring_stop_hooks) && !hook_for_good.exchange(true)) {
    QLOG(Warn, "script", "[script] no timer for stops; game code runs with the stop hook on");
  }
  void* block = lua_newuserdatauv(L, sizeof(WatchedState), 0);
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, unwatch_state);
  lua_setfield(L, -2, "__gc");
  auto* w = new (block) WatchedState;  // the finalizer is set only once there is one to end
  w->L = L;
  lua_setmetatable(L, -2);
  lua_setfield(L, LUA_REGISTRYINDEX, kStopWatchKey);
  w->next.store(watched_states.load());
  watched_states.store(w);
  if (hook_for_good.load() || stop_hook_wanted()) hook_thread(L);
}

int resume_watched(lua_State* co, lua_State* from, int nargs, int* nresults) {
  int status = LUA_OK;
  {
    OnResumeChain entered(co);
    status = lua_resume(co, from, nargs, nresults);
  }
  if (from && stop_hook_wanted()) hook_thread(from);
  return status;
}

int reset_thread_watched(lua_State* co) {
  OnResumeChain entered(co);
  return lua_resetthread(co);
}

}  // namespace quarlo::script
