// net_events.cpp: inputs by tick and the client's event queue.
#include "ns/net/net_events.h"

#include <lua.hpp>

#include <algorithm>
#include <limits>
#include <vector>

#include "ns/net/net_api.h"

namespace quarlo::script {

std::optional<net::NetValue> peer_input_at_tick(uint64_t tick, net::InputBuffer& buffer) {
  return buffer.input_for_tick(tick);
}

std::optional<net::NetValue> own_input_fallback(uint32_t id, const NetSession& session) {
  if (id != session.me || session.role == net::NetRole::Server) return std::nullopt;
  return session.input;
}

void collect_tick_inputs(NetSession& session, uint64_t tick) {
  // Cleared first, so a peer whose buffer gives nothing this tick does not keep its input from the
  // last one.
  session.tick_inputs.clear();
  for (auto& [peer, buffer] : session.peer_inputs) {
    if (std::optional<net::NetValue> input = peer_input_at_tick(tick, buffer)) session.tick_inputs[peer] = std::move(*input);
  }
  // Written last, so this peer's own input wins over a buffered one under the same id.
  if (session.role != net::NetRole::Server && session.input) session.tick_inputs[session.me] = *session.input;
}

void queue_net_event(NetSession& session, PendingEvent event) {
  ClientState& client = session.client;
  // Makes room before the push, so the queue never exceeds kPendingEvents.
  while (client.events.size() >= kPendingEvents) {
    client.events.pop_front();
    ++client.events_dropped;
  }
  client.events.push_back(std::move(event));
}

// The clock estimate is the server's present; the newest state to have arrived left the server half a
// round trip before it, so the display trails that by the delay and always has two states to blend.
double display_tick(const NetSession& session, double now, double step) {
  const ClientState& client = session.client;
  double interval = client.snapshot_interval_ticks();
  // In seconds: the snapshot interval in ticks times the delay setting times the step, plus twice
  // the jitter. With interval 2, delay 2, step 1/60 and jitter 0.005 that is about 0.077; a round
  // trip of 0.1 then puts the display (0.05 + 0.077) * 60, about 7.6 ticks, behind the clock.
  double delay = std::clamp(interval * session.delay * step + 2 * client.clock.jitter, 0.05, 0.25);
  return client.clock.tick_at(now) - (client.clock.rtt / 2 + delay) / step;
}

Result<void, ScriptError> deliver_net_events(lua_State* L, SessionCell& cell, double now, double step) {
  // Due events and the server's record are moved or copied out here, so no borrow is held while
  // handlers run. An event queued by a handler waits for the next delivery.
  std::vector<PendingEvent> due;
  net::PeerInfo server;
  {
    auto s = cell.write();
    std::deque<PendingEvent>& events = s->client.events;
    if (events.empty()) return {};
    // Infinity makes every event due, as any tick compares below it.
    double shown = s->client.buffer.empty() || !s->client.clock.synced() ? std::numeric_limits<double>::infinity()
                                                                         : display_tick(*s, now, step);
    std::deque<PendingEvent> waiting;
    for (PendingEvent& e : events) {
      if (static_cast<double>(e.tick) <= shown) {
        due.push_back(std::move(e));
      } else {
        waiting.push_back(std::move(e));
      }
    }
    events = std::move(waiting);
    server = caller_peer(*s, 0);
  }
  std::stable_sort(due.begin(), due.end(), [](const PendingEvent& a, const PendingEvent& b) { return a.tick < b.tick; });
  for (const PendingEvent& e : due) {
    auto ran = run_rpc_handler(L, cell, e.name, server, e.payload);
    if (!ran) return err(std::move(ran).error());
    // Pops the handler's result, which would otherwise pile up on the Lua stack with each event.
    if (*ran) lua_pop(L, 1);
  }
  return {};
}

}  // namespace quarlo::script
