// net_rng.cpp: the script face of NetRng. Every argument is read before the draw, so a failed call
// leaves r.state as it was; a successful one advances it exactly one step.
#include "ns/net/net_rng.h"

#include <lua.hpp>

#include <cmath>

#include <fmt/format.h>

#include "quarlo/net/rng.h"

namespace quarlo::script {
namespace {

constexpr double kTwo64 = 18446744073709551616.0;

// Advances r.state (the table at `table`) and gives the draw; r must hold a non-zero integer state.
ArgResult<double> draw(const CallArgs& args, int table) {
  lua_State* L = args.lua();
  lua_getfield(L, table, "state");
  bool valid = lua_isinteger(L, -1) && lua_tointeger(L, -1) != 0;
  uint64_t state = valid ? static_cast<uint64_t>(lua_tointeger(L, -1)) : 0;
  lua_pop(L, 1);
  if (!valid) return err(arg_error(args, 1, "r", "expected a net.Rng (from net.rng(seed): { state = integer })"));
  net::NetRng::Draw d = net::NetRng::next(state);
  lua_pushinteger(L, static_cast<lua_Integer>(d.state));
  lua_setfield(L, table, "state");
  return d.value;
}

ArgResult<int> rng(lua_State* L) {
  CallArgs args(L, "quarlo.net.rng");
  auto seed = arg_integer(args, 1, "seed");
  if (!seed) return err(seed.error());
  lua_createtable(L, 0, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(net::NetRng::seed(static_cast<uint64_t>(*seed))));
  lua_setfield(L, -2, "state");
  return 1;
}

ArgResult<int> random(lua_State* L) {
  CallArgs args(L, "quarlo.net.random");
  auto r = arg_table(args, 1, "r");
  if (!r) return err(r.error());
  auto lo = arg_opt_number(args, 2, "lo", 0);
  if (!lo) return err(lo.error());
  auto hi = arg_opt_number(args, 3, "hi", 1);
  if (!hi) return err(hi.error());
  auto x = draw(args, *r);
  if (!x) return err(x.error());
  lua_pushnumber(L, *lo + (*hi - *lo) * *x);
  return 1;
}

ArgResult<int> random_int(lua_State* L) {
  CallArgs args(L, "quarlo.net.random_int");
  auto r = arg_table(args, 1, "r");
  if (!r) return err(r.error());
  auto lo = arg_integer(args, 2, "lo");
  if (!lo) return err(lo.error());
  auto hi = arg_integer(args, 3, "hi");
  if (!hi) return err(hi.error());
  if (*hi < *lo) return err(arg_error(args, 3, "hi", fmt::format("expected >= {}, got {}", *lo, *hi)));
  auto x = draw(args, *r);
  if (!x) return err(x.error());
  lua_pushinteger(L, static_cast<lua_Integer>(scaled_draw(*x, *lo, *hi)));
  return 1;
}

constexpr ApiFunction kFunctions[] = {
    {"rng", lua_entry<rng>},
    {"random", lua_entry<random>},
    {"random_int", lua_entry<random_int>},
};

}  // namespace

std::span<const ApiFunction> net_rng_functions() { return kFunctions; }

int64_t scaled_draw(double x, int64_t lo, int64_t hi) {
  uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;  // 0: the whole 2^64 range
  double n = span == 0 ? kTwo64 : static_cast<double>(span);
  double k = std::floor(x * n);
  uint64_t offset;
  if (!(k >= 0)) {
    offset = 0;  // a NaN or negative draw cannot come from NetRng, but stays defined
  } else if (k >= kTwo64) {
    offset = UINT64_MAX;
  } else {
    offset = static_cast<uint64_t>(k);
  }
  if (span != 0 && offset >= span) offset = span - 1;  // x * n rounded up to n for a span above 2^53
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}

}  // namespace quarlo::script
