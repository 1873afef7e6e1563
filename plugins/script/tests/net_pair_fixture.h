// net_pair_fixture.h: two Lua states of one game in one process, over the network plugin's simulated
// network: the script plugin's own game is the server (endpoint 0) and a second Lua state, registered
// with the pump as a peer instance, joins it (endpoint 1). Both run the same file; they share state only
// through the ordinary net.out and net.in traffic on one bus.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "fixed.h"
#include "frame.h"
#include "game_dir.h"
#include "load.h"
#include "lua_eval.h"
#include "ns/net/net_bus.h"
#include "ns/net/net_step.h"
#include "plugin_state.h"
#include "quarlo/core/plugin.h"
#include "quarlo/log/log.h"
#include "quarlo/net/bus.h"
#include "quarlo/net_plugin/net_plugin.h"
#include "quarlo/script/config.h"
#include "quarlo/script/script_plugin.h"
#include "reload.h"
#include "runtime.h"

namespace quarlo::script::testing {

constexpr float kPairDt = 1.0f / 60.0f;

struct PairOptions {
  uint64_t seed = 9;
  net::LinkConditions client_link;  // the client's side of the link; the server's is perfect
  // The client's frames run its fixed steps through the networked step (prediction, reconciliation,
  // presentation); without it a client frame runs only Game.update.
  bool client_steps = false;
};

class NetPairRun {
 public:
  NetPairRun() = default;
  NetPairRun(const NetPairRun&) = delete;
  NetPairRun& operator=(const NetPairRun&) = delete;
  ~NetPairRun() {
    if (!started_) return;
    script_api_.shutdown(script_ctx_);
    bus_->dispatch();
    net_api_.shutdown(net_ctx_);
  }

  // Loads `game` on both sides and runs frames until the client has joined; a failure is fatal.
  void start(const char* game, const PairOptions& options = {}) {
    options_ = options;
    net_plugin::set_launch(net_plugin::LaunchRequest{"pair", "0.0.0.0", {}});
    net_plugin::net_plugin_api(net_api_);
    net_ctx_.set_state(net_api_.new_state());
    net_api_.init(net_ctx_);
    net_api_.on_load(net_ctx_);
    // The server's launch record goes ahead of the Start its Game.load queues.
    bus_->publish(net::kNetOutKind, net::encode_net_out(0, {net::command::Launch{launch(net::SimLaunch::Kind::Server)}}));
    host_dir_.write("main.lua", game);
    ScriptConfig config(host_dir_.root());
    config.entry = "main.lua";
    configure(config);
    script_plugin_desc(script_api_);
    script_ctx_.set_state(script_api_.new_state());
    script_api_.init(script_ctx_);
    script_api_.on_load(script_ctx_);
    started_ = true;
    ASSERT_TRUE(plugin().runtime) << plugin().last_error;

    client_dir_.write("main.lua", game);
    ScriptConfig client_config(client_dir_.root());
    client_config.entry = "main.lua";
    auto loaded = load_game(client_config, nullptr);
    ASSERT_TRUE(loaded);
    client_.runtime = std::shared_ptr<ScriptRuntime>(std::move(loaded->runtime));
    client_.state = loaded->state;
    client_.session = net_state_of(client_lua());
    {
      auto s = client_.session->write();
      s->endpoint = 1;
      s->outbox.insert(s->outbox.begin(), net::command::Launch{launch(net::SimLaunch::Kind::Client)});
    }
    register_peer_vm(host_lua(), client_);
    ASSERT_TRUE(run_until([&] { return client("return net.role()") == "ok: client"; }));
  }

  // One host frame: the dispatch, the network plugin's step, the peer's game frame (as the harness
  // steps it), then the game's own frame, whose flush runs the pump for both.
  void frame() {
    bus_->dispatch();
    net_api_.pre_update(net_ctx_, kPairDt);
    script_api_.pre_update(script_ctx_, kPairDt);
    client_frame();
    script_api_.update(script_ctx_, kPairDt);
    net_api_.update(net_ctx_, kPairDt);
  }
  template <class Pred>
  bool run_until(Pred pred, int frames = 600) {
    for (int i = 0; i < frames && !pred(); ++i) frame();
    return pred();
  }

  // The client's game reloaded from `game` as a hot reload does it: the new version built beside the old
  // one (its session a replacement of the old one's, on the same endpoint), swapped in, then its
  // Game.load, then the session started when that load went on with none.
  void reload_client(const char* game) {
    client_dir_.write("main.lua", game);
    ScriptConfig config(client_dir_.root());
    config.entry = "main.lua";
    auto built = reload_new_version(client_.state, client_.session, config, game);
    ASSERT_TRUE(built) << to_string(built.error());
    forget_peer_vms(host_lua(), {1});
    client_.runtime = std::shared_ptr<ScriptRuntime>(std::move(built->runtime));
    client_.state = built->state;
    client_.session = net_state_of(client_lua());
    client_.session->write()->endpoint = 1;
    register_peer_vm(host_lua(), client_);
    auto loaded = call_game_callback(*client_.runtime, "load");
    ASSERT_TRUE(loaded) << to_string(loaded.error());
    go_on_with_session(*client_.session->write());
  }

  ScriptPlugin& plugin() { return script_ctx_.state<ScriptPlugin>(); }
  lua_State* host_lua() { return plugin().runtime->lua(); }
  lua_State* client_lua() { return client_.runtime->lua(); }
  std::string host(std::string_view code) { return eval(host_lua(), code); }
  std::string client(std::string_view code) { return eval(client_lua(), code); }
  // The game's `log` list joined by "|", emptied.
  std::string take(lua_State* L) {
    std::string r = eval(L, "local s = table.concat(log, '|') log = {} return s");
    return r.starts_with("ok: ") ? r.substr(4) : r;
  }
  PeerVm& peer() { return client_; }
  const log::ScopedCapture& logs() const { return log_; }

 private:
  net::SimLaunch launch(net::SimLaunch::Kind kind) const {
    net::SimLaunch l;
    l.kind = kind;
    l.network = 3;
    l.seed = options_.seed;
    l.max_peers = 4;
    l.server = 0;
    l.name = "bob";
    if (kind == net::SimLaunch::Kind::Client) l.conditions = options_.client_link;
    return l;
  }

  void client_frame() {
    ScriptState& state = *client_.state;
    if (!options_.client_steps) {
      state.time.elapsed += kPairDt;
    } else {
      begin_frame(state, kPairDt, {0, 0});
      uint32_t steps = fixed_step_advance(state.time.clock, static_cast<double>(kPairDt));
      auto stepped = net_fixed_update(*client_.runtime, state, client_.runtime->game_ref(), steps);
      ASSERT_TRUE(stepped) << to_string(stepped.error());
    }
    auto updated = call_game_callback(*client_.runtime, "update", double{kPairDt});
    ASSERT_TRUE(updated) << to_string(updated.error());
  }

  PairOptions options_;
  bool started_ = false;
  log::ScopedCapture log_;
  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginContext script_ctx_{1, bus_};
  PluginContext net_ctx_{2, bus_};
  PluginApi script_api_, net_api_;
  GameDir host_dir_, client_dir_;
  PeerVm client_;
};

}  // namespace quarlo::script::testing
