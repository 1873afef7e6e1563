// net_step_fixture.h: a Lua game whose session the networked-step tests set up by hand (role, peers,
// clock, received snapshots) and whose fixed steps they run directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "driven_game.h"
#include "ns/net/net_session.h"
#include "ns/net/net_step.h"
#include "plugin_state.h"
#include "runtime.h"
#include "script_state.h"

namespace quarlo::script::testing {

class NetStepGame {
 public:
  explicit NetStepGame(const std::string& source) : game(source) {
    if (!game.plugin().runtime) {
      ADD_FAILURE() << "the game did not load: " << game.plugin().last_error;
      std::abort();
    }
    session = net_state_of(game.lua());
  }

  // One frame's fixed steps at game time `now` (frame dt 1/60 unless given).
  Result<void, ScriptError> step(uint32_t steps, double now, double dt = 1.0 / 60) {
    game.state().time.elapsed = now;
    game.state().time.dt = dt;
    return net_fixed_update(*game.plugin().runtime, game.state(), game.plugin().runtime->game_ref(), steps);
  }
  std::string eval(std::string_view code) { return game.eval(code); }
  SessionCell::Write write() { return session->write(); }

  // Becomes a client with peer id `me` whose clock estimate puts the server at `server_tick` at
  // game time `now` (no rtt, no jitter: the target runs one tick ahead).
  void become_client(uint32_t me, double now, double server_tick) {
    auto s = write();
    s->role = net::NetRole::Client;
    s->me = me;
    s->client = ClientState(1.0 / 60);
    s->client.clock.tick_offset = server_tick - now * 60;
  }

  DrivenGame game;
  NetSessionHandle session;
};

// A snapshot of one table.
inline ClientSnapshot snapshot_of(uint64_t tick, const std::string& table, net::Table items) {
  ClientSnapshot out;
  out.tick = tick;
  out.tables.emplace(table, std::move(items));
  return out;
}

// An item of a list table keyed by `id`, with the given numeric fields.
inline std::pair<net::ItemKey, net::ItemFields> item(int64_t id, std::initializer_list<net::NetEntry> fields) {
  net::ItemFields f(fields);
  f.set("id", net::NetValue(id));
  return {net::ItemKey::of(id), std::move(f)};
}

inline net::Table table_of(std::initializer_list<std::pair<net::ItemKey, net::ItemFields>> items) {
  net::Table t;
  for (const auto& [k, f] : items) t.items.emplace(k, f);
  return t;
}

}  // namespace quarlo::script::testing
