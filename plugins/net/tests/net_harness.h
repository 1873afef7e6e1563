// net_harness.h: the network plugin driven as the host drives it, on a real bus, with net.out batches
// in and the decoded net.in notices kept per endpoint.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "net_state.h"
#include "quarlo/core/events.h"
#include "quarlo/core/plugin.h"
#include "quarlo/net/bus.h"
#include "quarlo/net/snapshot_changes.h"
#include "quarlo/net_plugin/net_plugin.h"

namespace quarlo::net_plugin::testing {

namespace c = net::command;
namespace n = net::notice;

// A snapshot notice with the state it stands for: the notices before it folded in, whole.
struct WholeSnapshot {
  uint64_t tick = 0;
  double time = 0;
  uint32_t bytes = 0;
  std::map<std::string, net::Table> tables;
  // Per table, the items in a state older than the snapshot, each with its state's tick.
  std::map<std::string, std::vector<std::pair<net::ItemKey, uint64_t>>> held;
};

class NetHarness {
 public:
  explicit NetHarness(LaunchRequest launch = {}) {
    set_launch(std::move(launch));
    net_plugin_api(api_);
    ctx_.set_state(api_.new_state());
    bus_->subscribe(99, net::kNetInKind, &keep, this);
    api_.init(ctx_);
    api_.on_load(ctx_);
  }
  ~NetHarness() {
    bus_->unsubscribe_plugin(1);
    api_.shutdown(ctx_);
  }

  // Publishes one batch and runs the dispatch that delivers it, then the one that delivers the answer.
  void send(uint32_t endpoint, std::vector<net::NetCommand> commands) {
    bus_->publish(net::kNetOutKind, net::encode_net_out(endpoint, commands));
    bus_->dispatch();
    bus_->dispatch();
  }
  void publish_raw(std::vector<uint8_t> bytes) {
    bus_->publish(net::kNetOutKind, bytes);
    bus_->dispatch();
    bus_->dispatch();
  }
  // One running frame: pre_update, update, then the dispatch that delivers what it published.
  void frame(float dt = 1.0f / 60.0f, bool paused = false) {
    if (!paused) api_.pre_update(ctx_, dt);
    api_.update(ctx_, dt);
    bus_->dispatch();
  }
  void frames(int count, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < count; ++i) frame(dt);
  }

  NetState& state() { return ctx_.state<NetState>(); }
  std::vector<net::NetNotice>& notices(uint32_t endpoint) { return notices_[endpoint]; }
  size_t messages = 0;  // net.in messages seen

  template <class T>
  std::vector<T> of(uint32_t endpoint) {
    std::vector<T> out;
    for (const net::NetNotice& x : notices_[endpoint])
      if (auto* t = std::get_if<T>(&x)) out.push_back(*t);
    return out;
  }
  // The snapshot notices of `endpoint` as whole states.
  const std::vector<WholeSnapshot>& snapshots(uint32_t endpoint) { return snapshots_[endpoint]; }
  void clear() {
    notices_.clear();
    snapshots_.clear();
  }

 private:
  static void keep(void* data, const BusEvent& e) {
    auto* h = static_cast<NetHarness*>(data);
    auto batch = net::decode_net_in(e.payload());
    ASSERT_TRUE(batch);
    ++h->messages;
    for (auto& x : batch->notices) {
      if (auto* snap = std::get_if<n::Snapshot>(&x)) h->fold(batch->endpoint, *snap);
      h->notices_[batch->endpoint].push_back(std::move(x));
    }
  }
  void fold(uint32_t endpoint, const n::Snapshot& snap) {
    net::TickedTables& state = received_[endpoint];
    net::apply_snapshot_changes(state, snap);
    WholeSnapshot whole{snap.tick, snap.time, snap.bytes, {}, {}};
    for (const auto& [name, t] : state) {
      whole.tables.emplace(name, t.table);
      size_t i = 0;
      for (const auto& item : t.table.items) {
        if (t.ticks[i] != snap.tick) whole.held[name].emplace_back(item.first, t.ticks[i]);
        ++i;
      }
    }
    snapshots_[endpoint].push_back(std::move(whole));
  }

  std::shared_ptr<Bus> bus_ = std::make_shared<Bus>();
  PluginApi api_;
  PluginContext ctx_{1, bus_};
  std::map<uint32_t, std::vector<net::NetNotice>> notices_;
  std::map<uint32_t, net::TickedTables> received_;  // per endpoint, the state of its last snapshot notice
  std::map<uint32_t, std::vector<WholeSnapshot>> snapshots_;
};

inline net::SimLaunch sim_server(uint32_t network, uint32_t max_peers, net::LinkConditions cond = {}) {
  net::SimLaunch l;
  l.kind = net::SimLaunch::Kind::Server;
  l.network = network;
  l.seed = 42;
  l.max_peers = max_peers;
  l.conditions = cond;
  return l;
}

inline net::SimLaunch sim_client(uint32_t network, uint32_t server, std::string name, net::LinkConditions cond = {}) {
  net::SimLaunch l;
  l.kind = net::SimLaunch::Kind::Client;
  l.network = network;
  l.server = server;
  l.name = std::move(name);
  l.conditions = cond;
  return l;
}

// A host of the game "game" on 127.0.0.1 only.
inline LaunchRequest loopback_launch(launch_role::Host host) {
  LaunchRequest r;
  r.game = "game";
  r.bind = "127.0.0.1";
  r.role = std::move(host);
  return r;
}

inline uint16_t hosted_port(NetHarness& h) {
  return h.state().endpoints.at(0).server()->session()->local_addr().port;
}

inline bool welcomed(NetHarness& h, uint32_t e) {
  for (auto& s : h.of<n::Session>(e))
    if (s.role == net::NetRole::Client) return true;
  return false;
}

}  // namespace quarlo::net_plugin::testing
