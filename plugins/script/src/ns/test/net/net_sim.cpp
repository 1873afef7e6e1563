// net_sim.cpp: creating, stepping and checking simulations, and the session commands on one peer.
//
// Nothing here holds a borrow of a session or of the registry while a peer's Lua code runs: a frame
// copies the peers' handles first, and every session is borrowed only between two calls into Lua.
#include "ns/test/net/net_sim.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "ns/net/net_bus.h"
#include "quarlo/core/number_text.h"
#include "quarlo/game/project.h"
#include "runtime.h"
#include "test_state.h"
#include "testmode.h"

namespace quarlo::script {
namespace {

namespace c = net::command;

constexpr std::array<std::string_view, 7> kSimOptionKeys = {"entry",  "latency_ms", "jitter_ms", "loss",
                                                            "dup",    "reorder",    "seed"};

struct LinkField {
  const char* name;
  double hi;
  double net::LinkConditions::*field;
};
constexpr LinkField kLinkFields[] = {
    {"latency_ms", 10000, &net::LinkConditions::latency_ms}, {"jitter_ms", 10000, &net::LinkConditions::jitter_ms},
    {"loss", 1, &net::LinkConditions::loss},                 {"dup", 1, &net::LinkConditions::dup},
    {"reorder", 1, &net::LinkConditions::reorder},
};

// The key at `index` as text, when it reads as text (a string or a number); read from a copy, so a
// number key is left as it is for lua_next.
std::optional<std::string> key_text(lua_State* L, int index) {
  int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::nullopt;
  lua_pushvalue(L, index);
  size_t len = 0;
  const char* s = lua_tolstring(L, -1, &len);
  std::string text(s, len);
  lua_pop(L, 1);
  return text;
}

std::optional<std::string> unknown_option(lua_State* L, int opts) {
  lua_pushnil(L);
  while (lua_next(L, opts) != 0) {
    std::optional<std::string> key = key_text(L, -2);
    lua_pop(L, 1);
    if (key && std::find(kSimOptionKeys.begin(), kSimOptionKeys.end(), *key) == kSimOptionKeys.end()) {
      lua_pop(L, 1);
      return key;
    }
  }
  return std::nullopt;
}

// The option's text; without one, the game's own entry as its project file names it (a ".tl" entry
// that is missing giving way to its ".lua", as for the player), else "main.tl".
std::string entry_option(lua_State* L, int opts, const ScriptState& runner) {
  std::string entry = "main.tl";
  if (lua_getfield(L, opts, "entry") == LUA_TSTRING) {
    entry = lua_tostring(L, -1);
  } else if (runner.game_dir) {
    if (auto project = read_project(*runner.game_dir)) entry = entry_fallback(std::move(*project)).entry;
  }
  lua_pop(L, 1);
  return entry;
}

uint64_t seed_option(lua_State* L, int opts, const StateHandle& runner) {
  uint64_t seed = runner->test ? runner->test->seed : 1;
  lua_getfield(L, opts, "seed");
  int is_integer = 0;
  lua_Integer v = lua_tointegerx(L, -1, &is_integer);
  if (is_integer) seed = static_cast<uint64_t>(v);
  lua_pop(L, 1);
  return seed;
}

// Tells every peer of every earlier simulation, and any orphan, to leave.
void leave_earlier(NetTestRegistry& registry) {
  for (NetSimulation& sim : registry.sims) {
    if (sim.left_behind) continue;
    sim.left_behind = true;
    for (const SimPeer& peer : sim.peers) sim_leave(peer);
  }
}

bool outbox_sent(const SimPeer& peer) { return !peer.session || peer.session->read()->outbox.empty(); }

void release_peers(std::vector<SimPeer>& peers, lua_State* L) {
  std::vector<uint32_t> endpoints;
  for (const SimPeer& peer : peers) {
    if (!peer.released() && peer.session) endpoints.push_back(peer.session->read()->endpoint);
  }
  forget_peer_vms(L, endpoints);
  for (SimPeer& peer : peers) {
    peer.runtime.reset();
    peer.state.reset();
    // Its endpoint went idle with the leave; a notice that had not arrived yet never will.
    if (peer.session) peer.session->write()->role = net::NetRole::Offline;
  }
}

std::string peer_name(size_t index) { return index == 0 ? std::string("server") : fmt::format("client {}", index); }

}  // namespace

Result<size_t, std::string> create_net_sim(NetTestRegistry& registry, lua_State* L, const StateHandle& runner,
                                           int64_t n, int opts) {
  opts = lua_absindex(L, opts);
  if (n < 1 || n > kMaxSimClients) return err(fmt::format("expected 1..{} clients, got {}", kMaxSimClients, n));
  if (std::optional<std::string> key = unknown_option(L, opts)) {
    return err(fmt::format("argument 2 (opts) unknown field \"{}\" (expected entry, latency_ms, jitter_ms, loss, dup, "
                           "reorder, seed)",
                           *key));
  }
  std::string entry = entry_option(L, opts, *runner);
  auto link = read_link_opts(L, opts);
  if (!link) return err(fmt::format("argument 2 (opts) {}", link.error()));
  uint64_t seed = seed_option(L, opts, runner);

  release_left_behind(registry, L);
  leave_earlier(registry);
  size_t id = registry.sims.size();
  auto network = static_cast<uint32_t>(id + 1);
  uint32_t first = registry.next_instance;
  registry.next_instance += static_cast<uint32_t>(n) + 1;

  NetSimulation sim;
  sim.seed = seed;
  for (uint32_t i = 0; i <= static_cast<uint32_t>(n); ++i) {
    net::SimLaunch launch;
    launch.network = network;
    if (i == 0) {
      launch.kind = net::SimLaunch::Kind::Server;
      launch.seed = seed;
      launch.max_peers = static_cast<uint32_t>(n);
    } else {
      launch.kind = net::SimLaunch::Kind::Client;
      launch.name = fmt::format("player{}", i);
      launch.conditions = *link;
      launch.server = first;
    }
    auto peer = setup_peer_vm(L, runner, entry, first + i, launch, seed);
    if (!peer) {
      for (SimPeer& loaded : sim.peers) {
        sim_leave(loaded);
        registry.orphans.push_back(std::move(loaded));
      }
      return err(std::move(peer).error());
    }
    sim.peers.push_back(std::move(*peer));
  }
  registry.sims.push_back(std::move(sim));
  return id;
}

Result<void, std::string> step_net_sim(NetTestRegistry& registry, lua_State* L, size_t id) {
  release_left_behind(registry, L);
  std::vector<SimPeer> peers = registry.sims.at(id).peers;  // handles only: the registry is not held below
  for (size_t i = 0; i < peers.size(); ++i) {
    const SimPeer& peer = peers[i];
    if (peer.released()) continue;
    std::vector<ScriptError> errors;
    {
      auto s = peer.session->write();
      errors.swap(s->callback_errors);
    }
    if (!errors.empty()) return err(fmt::format("{}: {}", peer_name(i), to_string(errors.front())));
    auto frame = step_game_frame(*peer.runtime, peer.state, PendingStep{peer.runtime->game_ref(), 1});
    if (!frame) return err(fmt::format("{}: {}", peer_name(i), frame.error()));
  }
  return {};
}

JoinCheck net_sim_joined(const NetSimulation& sim, std::optional<size_t> only) {
  JoinCheck check{true, std::nullopt};
  for (size_t i = 1; i < sim.peers.size(); ++i) {
    if (only && i != *only) continue;
    auto s = sim.peers[i].session->read();
    if (s->role == net::NetRole::Client) continue;
    if (s->role == net::NetRole::Offline && !s->status_text.empty()) {
      return JoinCheck{false, fmt::format("client {} could not join: {}", i, s->status_text)};
    }
    check.joined = false;
  }
  return check;
}

Result<net::LinkConditions, std::string> read_link_opts(lua_State* L, int table) {
  table = lua_absindex(L, table);
  net::LinkConditions out;
  for (const LinkField& f : kLinkFields) {
    lua_getfield(L, table, f.name);
    double v = 0;
    bool ok = true;
    if (lua_isinteger(L, -1)) {
      v = static_cast<double>(lua_tointeger(L, -1));
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
      v = lua_tonumber(L, -1);
    } else {
      ok = lua_isnil(L, -1);
    }
    ok = ok && v >= 0 && v <= f.hi;  // NaN fails
    if (!ok) {
      std::string got(lua_type_name(L, -1));
      lua_pop(L, 1);
      return err(fmt::format("field \"{}\" expected {}..{}, got {}", f.name, number_text(0.0), number_text(f.hi), got));
    }
    lua_pop(L, 1);
    out.*f.field = v;
  }
  return out;
}

void sim_leave(const SimPeer& peer) {
  if (peer.session) push_net_command(*peer.session->write(), c::Leave{});
}

Result<void, std::string> sim_set_conditions(const SimPeer& peer, lua_State* L, int table) {
  auto link = read_link_opts(L, table);
  if (!link) return err(std::move(link).error());
  push_net_command(*peer.session->write(), c::Conditions{*link});
  return {};
}

void sim_relaunch(const SimPeer& peer) {
  auto s = peer.session->write();
  uint64_t build = declarations_hash(*s);
  s->role = net::NetRole::Connecting;
  push_net_command(*s, c::Launch{peer.launch});
  push_net_command(*s, c::Start{build});
}

void release_left_behind(NetTestRegistry& registry, lua_State* L) {
  for (NetSimulation& sim : registry.sims) {
    if (!sim.left_behind || sim.peers.empty() || sim.peers.front().released()) continue;
    if (std::all_of(sim.peers.begin(), sim.peers.end(), outbox_sent)) release_peers(sim.peers, L);
  }
  if (!registry.orphans.empty() && std::all_of(registry.orphans.begin(), registry.orphans.end(), outbox_sent)) {
    release_peers(registry.orphans, L);
    registry.orphans.clear();
  }
}

}  // namespace quarlo::script
