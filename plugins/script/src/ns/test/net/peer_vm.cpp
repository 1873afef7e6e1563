// peer_vm.cpp: one peer of a simulation: a game instance of its own, loaded from the test run's game
// directory, whose session reaches the simulated network under its own instance number.
#include <lua.hpp>

#include <fmt/format.h>

#include "fixed.h"
#include "load.h"
#include "ns/input/input.h"
#include "ns/net/net_bus.h"
#include "ns/test/net/net_sim.h"
#include "runtime.h"
#include "teal.h"
#include "test_state.h"

namespace quarlo::script {
namespace {

std::string joined_errors(const std::vector<LoadError>& errors) {
  std::string text;
  for (const LoadError& e : errors) text += (text.empty() ? "" : "\n") + to_string(e);
  return text;
}

// The runner's view, scales and fonts, the simulation's seed, draws recorded, a test state of its own.
StateHandle new_peer_state(const ScriptState& runner, const std::string& entry, uint64_t seed) {
  StateHandle state = new_script_state(entry);
  state->game_dir = runner.game_dir;
  state->draw.fonts = runner.draw.fonts;  // every peer draws text with the runner's glyph atlas
  const WindowSide& w = runner.window;
  state->window.view_size = w.view_size;
  state->window.world_scale = w.world_scale;
  state->window.ui_scale = w.ui_scale;
  state->window.ui_user_scale = w.ui_user_scale_configured;
  state->window.ui_user_scale_configured = w.ui_user_scale_configured;
  state->window.pause_when_unfocused = w.pause_when_unfocused;
  state->window.max_fps = w.max_fps;
  state->window.project_quality = w.project_quality;
  state->time.seed = seed;
  state->draw.drawn.emplace();
  state->test = std::make_shared<TestState>();
  state->test->seed = seed;
  state->test->clock = kTestClockStart;
  init_input_devices(*state);  // also the default UI actions, which press names resolve through
  return state;
}

}  // namespace

Result<SimPeer, std::string> setup_peer_vm(lua_State* L, const StateHandle& runner, const std::string& entry,
                                           uint32_t instance, const net::SimLaunch& launch, uint64_t seed) {
  if (!runner->game_dir) return err(std::string("no game directory to load from"));
  ScriptConfig config(*runner->game_dir);
  config.entry = entry;
  auto source = compile_source_cached(config);
  if (!source) return err(joined_errors(source.error()));

  SimPeer peer;
  peer.launch = launch;
  peer.state = new_peer_state(*runner, entry, seed);
  // Each peer keeps its saves apart, as separate players do: "sim1-server", "sim1-player1", ...
  bool server = launch.kind == net::SimLaunch::Kind::Server;
  peer.state->test->save_subfolder = fmt::format("sim{}-{}", launch.network, server ? "server" : launch.name);
  auto rt = new_script_runtime(entry, peer.state);
  if (!rt) return err(to_string(rt.error()));
  peer.runtime = std::shared_ptr<ScriptRuntime>(std::move(*rt));
  peer.session = net_state_of(peer.runtime->lua());
  if (!peer.session) return err(std::string("no quarlo.net in the peer VM"));
  {
    auto s = peer.session->write();
    s->endpoint = instance;
    s->outbox.insert(s->outbox.begin(), net::command::Launch{launch});  // ahead of what Game.load queues
  }
  std::span chunk(reinterpret_cast<const uint8_t*>(source->data()), source->size());
  auto loaded = load_text_entry(*peer.runtime, chunk, entry);
  if (!loaded) return err(to_string(loaded.error()));
  auto step = game_fixed_step(*peer.runtime);
  if (!step) return err(to_string(step.error()));
  peer.state->time.clock = FixedClock::with_step(*step);
  if (!peer.runtime->has_game()) return err(std::string("the entry returned no Game table"));
  register_peer_vm(L, PeerVm{peer.runtime, 0, peer.session, peer.state});
  return peer;
}

}  // namespace quarlo::script
