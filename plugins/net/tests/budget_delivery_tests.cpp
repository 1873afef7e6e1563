// budget_delivery_tests.cpp: the snapshot byte budget end to end. Hundreds of schema'd items that all
// move every tick, several snapshots' allowance of bytes, reach one client whose acknowledgements come
// late: on the simulated network 0 to 5 snapshots late, with and without 20% loss, and over UDP on
// loopback through a delaying relay and through a lossy one. Once an item reached the client it stays
// in every later snapshot, the client never goes back to an older state of an item, no item waits
// longer for a refresh than its share of the allowance, the acknowledgement lag and the lost packets
// allow, and with acknowledgements back before the next snapshot none waits longer than 0.5 s at 20%
// loss.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <thread>

#include "net_harness.h"
#include "udp_link.h"

namespace quarlo::net_plugin::testing {
namespace {

using net::ItemKey;

constexpr uint64_t kBuild = 91;
constexpr uint64_t kTicksPerSnapshot = 3;         // 20 snapshots a second at 60 ticks
constexpr uint64_t kAllowance = 32768 / 20 - 16;  // the default bandwidth's bytes per snapshot

net::Schema unit_schema() {
  return net::Schema{"Unit", {{"id", net::FieldType::integer(0, 1000)},
                              {"x", net::FieldType::number(-100000, 100000, 0.25)},
                              {"y", net::FieldType::number(-100000, 100000, 0.25)}}};
}

std::vector<net::NetCommand> declarations() {
  return {c::SchemaDef{unit_schema()}, c::Replicate{net::TableDecl{"units", "id", "", false, false, true, "Unit"}}};
}

// Item `i` moves every tick until `still_from`, then keeps its place (steps of 0.25 travel exactly).
net::ItemFields unit_at(int64_t i, uint64_t tick, uint64_t still_from) {
  double t = static_cast<double>(std::min(tick, still_from));
  return net::ItemFields{{"id", i}, {"x", static_cast<double>(i) + 0.25 * t}, {"y", -0.5 * t}};
}

net::Table units_at(int64_t count, uint64_t tick, uint64_t still_from) {
  net::Table table;
  for (int64_t i = 1; i <= count; ++i) table.items[ItemKey::of(i)] = unit_at(i, tick, still_from);
  return table;
}

size_t full_size(const net::Table& units) {
  net::LayoutMap layouts{{"units", net::SnapshotLayout::from_schema(unit_schema())}};
  return net::encode_snapshot(nullptr, {{"units", units}}, layouts).size();
}

// Snapshots of the allowance that one round of every item's changes takes.
uint64_t share_of(int64_t count, uint64_t tick) {
  net::LayoutMap layouts{{"units", net::SnapshotLayout::from_schema(unit_schema())}};
  const net::SnapshotState before{{"units", units_at(count, tick - kTicksPerSnapshot, tick)}};
  size_t bytes = net::encode_snapshot(&before, {{"units", units_at(count, tick, tick)}}, layouts).size();
  return (bytes + kAllowance - 1) / kAllowance;
}

c::Snapshot snapshot_command(uint64_t tick, net::Table units) {
  double time = static_cast<double>(tick) / 60.0;
  return c::Snapshot{tick, time, {net::TableSnapshot{"units", std::move(units), {}, {}}}, {}};
}

std::set<ItemKey> keys_of(const WholeSnapshot& snap) {
  std::set<ItemKey> keys;
  for (const auto& [key, fields] : snap.tables.at("units").items) keys.insert(key);
  return keys;
}

// --- the simulated network ---

constexpr int64_t kSimItems = 501;

struct Row {
  int lag;            // snapshots between a snapshot and the first one built on it, less one
  double latency_ms;  // each client's link, each way
  double loss;        // on each client's link, both ways
  uint64_t longest = 0;  // snapshots: the longest any moving item may go without a state; 0: no such bound
  uint32_t clients = 1;  // joined on links alike, each with a budget of its own
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << fmt::format("lag {}, {} ms, loss {}, {} clients", r.lag, r.latency_ms, r.loss, r.clients);
}

constexpr uint32_t kBandwidth = 32768;  // the default, bytes a second

uint64_t every_part(size_t count) { return (uint64_t{2} << (count - 1)) - 1; }

struct SimRun {
  std::vector<WholeSnapshot> received;                  // the client's decoded snapshots, in arrival order
  std::vector<std::pair<uint64_t, uint64_t>> bases;  // (tick, acknowledged tick it was built on)
  std::set<uint64_t> acknowledged;                    // every tick the server built on, every part of it acknowledged
  std::set<uint64_t> whole;                           // the snapshot ticks every part of which reached the client
  std::map<uint64_t, uint64_t> lost;                  // snapshot tick: how many of its parts never reached the client
  uint64_t spawn = 60, still = 0, end = 0;            // ticks: the items appear, stop moving, the last snapshot
  uint64_t share = 0;                                 // share_of the items, once

  // The most snapshots an item waits for a refresh in the stretch of snapshot ticks (from, to]: its
  // share of the allowance and the acknowledgement lag, one acknowledgement round (the lag and two)
  // for each snapshot of the stretch the server never built on whole (a part lost on the way, its
  // acknowledgement lost on the way back, or overtaken by a later one), and one snapshot for each part
  // lost in the stretch or in the turn before it: the items those parts carried go ahead of it.
  uint64_t bound(int lag, uint64_t from, uint64_t to) const {
    uint64_t missed = 0;
    for (uint64_t t = from + kTicksPerSnapshot; t <= to; t += kTicksPerSnapshot) missed += acknowledged.contains(t) ? 0 : 1;
    const uint64_t l = static_cast<uint64_t>(lag);
    uint64_t parts = 0;
    const uint64_t backlog = (share + l + 2) * kTicksPerSnapshot;
    for (uint64_t t = from > backlog ? from - backlog : 0; t <= to; t += kTicksPerSnapshot) parts += lost.contains(t) ? lost.at(t) : 0;
    return share + l + missed * (l + 2) + parts;
  }
};

// One run of the row, what each of its clients (endpoints 1, 2, ...) received.
std::vector<SimRun> run_row(const Row& row) {
  NetHarness h;
  auto server = declarations();
  server.push_back(c::Launch{sim_server(1, std::max<uint32_t>(row.clients, 4))});
  server.push_back(c::Start{kBuild});
  h.send(0, server);
  const net::LinkConditions link{row.latency_ms, 0, row.loss, 0, 0};
  std::vector<uint32_t> me;
  for (uint32_t e = 1; e <= row.clients; ++e) {
    auto client = declarations();
    client.push_back(c::Launch{sim_client(1, 0, fmt::format("ann{}", e), link)});
    client.push_back(c::Start{kBuild});
    h.send(e, client);
    for (int i = 0; i < 1200 && !welcomed(h, e); ++i) h.frame();
    EXPECT_TRUE(welcomed(h, e));
    me.push_back(h.of<n::Session>(e).back().me);
  }
  h.clear();
  std::vector<SimRun> runs(row.clients);
  for (SimRun& run : runs) {
    run.still = run.spawn + 150 * kTicksPerSnapshot;
    run.end = run.still + 200 * kTicksPerSnapshot;
    run.share = share_of(kSimItems, run.still);
  }
  const Server* s = h.state().endpoints.at(0).server();
  // Per client, snapshot tick: its parts as built, as they reached the client.
  std::vector<std::map<uint64_t, uint64_t>> parts(row.clients), got(row.clients);
  for (uint64_t tick = 1; tick <= runs[0].end; ++tick) {
    if (tick % kTicksPerSnapshot == 0) {
      h.send(0, {snapshot_command(tick, tick >= runs[0].spawn ? units_at(kSimItems, tick, runs[0].still) : net::Table{})});
      for (uint32_t k = 0; k < row.clients; ++k)
        if (s->peers().contains(me[k])) runs[k].bases.emplace_back(tick, s->peers().at(me[k]).snapshots.acked);
    }
    h.frame();
    for (uint32_t k = 0; k < row.clients; ++k) {
      if (!s->peers().contains(me[k])) continue;
      const PeerSnapshots& sent = s->peers().at(me[k]).snapshots;
      if (const SentSnapshot* base = sent.history.get(sent.acked); base && base->arrived == every_part(base->parts.size()))
        runs[k].acknowledged.insert(sent.acked);
      if (const SentSnapshot* e = sent.history.get(tick)) parts[k][tick] = every_part(e->parts.size());
      for (const DecodedSnapshot& e : h.state().endpoints.at(k + 1).client()->snapshots().history.entries())
        got[k][e.tick] |= e.parts;
    }
  }
  for (uint32_t k = 0; k < row.clients; ++k) {
    for (const auto& [tick, all] : parts[k]) {
      if (got[k][tick] == all) runs[k].whole.insert(tick);
      runs[k].lost[tick] = static_cast<uint64_t>(std::popcount(all & ~got[k][tick]));
    }
    runs[k].received = h.snapshots(k + 1);
  }
  return runs;
}

// Runs the row and checks what each of its clients received.
void check_each_client(const Row& row, void (*check)(const Row&, SimRun&)) {
  std::vector<SimRun> runs = run_row(row);
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(fmt::format("client {} of {}", k + 1, runs.size()));
    check(row, runs[k]);
  }
}

class BudgetOnTheSimulatedNetwork : public ::testing::TestWithParam<Row> {};

// Every item arrives within the bound, none ever leaves, and once they all stop the client comes to hold
// the final state of every item and keeps it.
void check_arrival(const Row& row, SimRun& run) {
  ASSERT_FALSE(run.received.empty());
  net::Table final_units = units_at(kSimItems, run.still, run.still);
  ASSERT_GT(full_size(final_units), 3 * kAllowance) << "the budget must bind";

  // The acknowledgements come as late as the row says (loss delays some further).
  size_t exact = 0, checked = 0;
  for (auto [tick, base] : run.bases) {
    if (tick < run.spawn || base == 0) continue;
    ++checked;
    uint64_t behind = (tick - base) / kTicksPerSnapshot - 1;
    EXPECT_GE(behind, static_cast<uint64_t>(row.lag)) << "tick " << tick;
    if (behind == static_cast<uint64_t>(row.lag)) ++exact;
  }
  EXPECT_GT(exact * 2, checked) << "mostly acknowledged exactly " << row.lag << " late";

  std::set<ItemKey> held;  // what the previous snapshot held
  size_t present = 0, settled = 0;
  for (const WholeSnapshot& snap : run.received) {
    std::set<ItemKey> keys = keys_of(snap);
    ASSERT_TRUE(std::includes(keys.begin(), keys.end(), held.begin(), held.end()))
        << "an item left at tick " << snap.tick;
    held = std::move(keys);
    if (snap.tick < run.spawn) continue;
    if (held.size() == static_cast<size_t>(kSimItems)) ++present;
    else ASSERT_LE((snap.tick - run.spawn) / kTicksPerSnapshot, run.bound(row.lag, run.spawn, snap.tick)) << snap.tick;
    if (snap.tables.at("units") == final_units) ++settled;
    else ASSERT_EQ(settled, 0u) << "the final state went at tick " << snap.tick;
  }
  EXPECT_GT(present, 200u);
  EXPECT_GT(settled, 100u);
}
TEST_P(BudgetOnTheSimulatedNetwork, EveryItemArrivesStaysAndSettles) {
  check_each_client(GetParam(), check_arrival);
}

// The server tick whose state the client holds for item `i` (x = i + 0.25 t while moving).
int64_t state_tick(int64_t i, const net::ItemFields& fields) {
  auto x = net::NetValue::as_number(fields.find("x"));
  return x ? static_cast<int64_t>(std::llround((*x - static_cast<double>(i)) / 0.25)) : -1;
}

// The client holds each item in a state the server had, never in an older state than it held before,
// and, while the item moves, never in one older than the bound.
void check_freshness(const Row& row, SimRun& run) {
  ASSERT_FALSE(run.received.empty());
  std::map<int64_t, int64_t> held;  // item: the server tick of the state the client holds
  uint64_t stalest = 0, past_bound = 0, step_backs = 0;
  const uint64_t from = run.spawn + 40 * kTicksPerSnapshot;  // every item has arrived
  for (const WholeSnapshot& snap : run.received) {
    for (const auto& [key, fields] : snap.tables.at("units").items) {
      int64_t i = std::get<int64_t>(key.v);
      int64_t at = state_tick(i, fields);
      ASSERT_EQ(fields, unit_at(i, static_cast<uint64_t>(at), run.still));
      auto h = held.find(i);
      if (h != held.end() && at < h->second) ++step_backs;
      held[i] = at;
      if (snap.tick < from || at == static_cast<int64_t>(run.still)) continue;  // the final state is never stale
      uint64_t age = (snap.tick - static_cast<uint64_t>(at)) / kTicksPerSnapshot;
      stalest = std::max(stalest, age);
      uint64_t bound = run.bound(row.lag, static_cast<uint64_t>(at), snap.tick);
      past_bound = std::max(past_bound, age > bound ? age - bound : 0);
    }
  }
  std::printf("lag %d, loss %.1f, %u clients: share %llu, stalest %llu snapshots, step backs %llu\n", row.lag,
              row.loss, row.clients, static_cast<unsigned long long>(run.share), static_cast<unsigned long long>(stalest),
              static_cast<unsigned long long>(step_backs));
  EXPECT_EQ(step_backs, 0u);
  EXPECT_EQ(past_bound, 0u) << "an item went " << past_bound << " snapshots past its bound";
  EXPECT_EQ(held.size(), static_cast<size_t>(kSimItems));
}
TEST_P(BudgetOnTheSimulatedNetwork, MovingItemsStayFreshAndNeverStepBack) {
  check_each_client(GetParam(), check_freshness);
}

// The longest any moving item goes without a newer state on the client: no longer than its turn among
// the items (the share), the acknowledgement lag and two snapshots, and one snapshot for each part
// lost in the stretch; where the row says so, never longer than its bound. A snapshot goes in
// parts of one packet each, so a lost packet loses only its own items, and the items the client may
// have gone longest without go first. The client receives most of what the budget sends, and never
// more than the budget.
void check_longest_wait(const Row& row, SimRun& run) {
  ASSERT_FALSE(run.received.empty());
  const uint64_t from = run.spawn + 40 * kTicksPerSnapshot;  // every item has arrived
  std::map<int64_t, uint64_t> held;                          // item: the server tick of its state on the client
  uint64_t longest = 0, past_bound = 0, bytes = 0;
  for (const WholeSnapshot& snap : run.received) {
    if (snap.tick > from && snap.tick <= run.still) bytes += snap.bytes;
    for (const auto& [key, fields] : snap.tables.at("units").items) {
      int64_t i = std::get<int64_t>(key.v);
      auto at = static_cast<uint64_t>(state_tick(i, fields));
      auto h = held.find(i);
      if (h != held.end() && at > h->second && snap.tick >= from && at <= run.still) {
        uint64_t gap = (snap.tick - h->second) / kTicksPerSnapshot;  // snapshots without a newer state
        uint64_t missed = 0;
        for (uint64_t t = h->second + kTicksPerSnapshot; t < snap.tick; t += kTicksPerSnapshot) missed += run.lost[t];
        uint64_t bound = run.share + static_cast<uint64_t>(row.lag) + 2 + missed;
        longest = std::max(longest, gap);
        past_bound = std::max(past_bound, gap > bound ? gap - bound : 0);
      }
      held[i] = at;
    }
  }
  const double seconds = static_cast<double>(run.still - from) / 60.0;
  const double budget = kBandwidth * seconds;
  std::printf("lag %d, loss %.1f, %u clients: %zu of %llu snapshots arrived whole; the longest an item went "
              "without a state: %.2f s; %.0f of the budget's %.0f bytes received (%.0f%%)\n",
              row.lag, row.loss, row.clients, run.whole.size(), static_cast<unsigned long long>(run.end / kTicksPerSnapshot),
              static_cast<double>(longest * kTicksPerSnapshot) / 60.0, static_cast<double>(bytes), budget,
              100.0 * static_cast<double>(bytes) / budget);
  EXPECT_EQ(past_bound, 0u) << "an item went " << past_bound << " snapshots past its bound";
  if (row.longest != 0) EXPECT_LE(longest, row.longest) << "snapshots without a state";
  EXPECT_EQ(held.size(), static_cast<size_t>(kSimItems));
  EXPECT_LE(static_cast<double>(bytes), budget);
  EXPECT_GE(static_cast<double>(bytes), (row.loss > 0 ? 0.7 : 0.9) * budget);
}
TEST_P(BudgetOnTheSimulatedNetwork, NoItemWaitsLongerForAStateThanTheLossesMake) {
  check_each_client(GetParam(), check_longest_wait);
}

INSTANTIATE_TEST_SUITE_P(AckLags, BudgetOnTheSimulatedNetwork,
                         ::testing::Values(Row{0, 10, 0}, Row{1, 35, 0}, Row{2, 60, 0}, Row{5, 135, 0},
                                           Row{0, 10, 0.2, 10}, Row{1, 35, 0.2}, Row{2, 60, 0.2}, Row{5, 135, 0.2},
                                           // Long round trips: what the budget sends reaches every client
                                           // as fresh at 300 ms each way as at 200 ms, give or take the
                                           // snapshot the further 100 ms may cost.
                                           Row{7, 200, 0, 5}, Row{11, 300, 0, 6, 1}, Row{11, 300, 0, 6, 2},
                                           Row{11, 300, 0, 6, 8}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           const Row& r = info.param;
                           std::string name = fmt::format("lag{}_{}", r.lag, r.loss > 0 ? "lossy" : "clean");
                           return r.clients > 1 ? fmt::format("{}_{}clients", name, r.clients) : name;
                         });

// --- UDP on loopback ---

// Our own relay on 127.0.0.1: what reaches it from the client goes on to the server and back, each
// datagram held for `hold` further pumps, one pump a frame, and each dropped with the chance `loss`
// (a seeded draw, the same for every run).
class DelayingRelay {
 public:
  DelayingRelay(const Address& server, uint64_t hold, double loss = 0) : server_(server), hold_(hold), loss_(loss) {
    auto link = UdpLink::open_polled(Address::v4(127, 0, 0, 1, 0));
    if (link) link_ = std::move(*link);
  }
  bool is_open() const { return link_ != nullptr; }
  Address address() const { return link_->local_addr(); }

  void pump() {
    ++pumps_;
    std::vector<Received> in;
    do {
      in.clear();
      link_->receive(0, in);
      for (Received& r : in) {
        bool to_client = r.from == server_;
        if (!to_client) client_ = r.from;
        if (draw() < loss_) continue;
        held_.push_back(Held{pumps_ + hold_, to_client, std::move(r.bytes)});
      }
    } while (in.size() == kMaxReceivePerUpdate);
    while (!held_.empty() && held_.front().due <= pumps_) {
      Held& d = held_.front();
      if (!d.to_client) link_->send(server_, d.bytes);
      else if (client_) link_->send(*client_, d.bytes);
      held_.pop_front();
    }
  }

 private:
  struct Held {
    uint64_t due = 0;  // the pump that sends it on
    bool to_client = false;
    std::vector<uint8_t> bytes;
  };
  double draw() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<double>(rng_ >> 11) / 9007199254740992.0;
  }

  std::unique_ptr<UdpLink> link_;
  Address server_;
  std::optional<Address> client_;
  uint64_t hold_ = 0, pumps_ = 0;
  double loss_ = 0;
  uint64_t rng_ = 0x9e3779b97f4a7c15ull;
  std::deque<Held> held_;
};

// A host over UDP on 127.0.0.1 and a guest joined to it through a relay; a frame pumps the relay and
// runs both sides, taking at least its 1/60 s of wall time, as a player's frame does.
struct RelayedPair {
  explicit RelayedPair(uint64_t hold, double loss = 0)
      : host(loopback_launch(launch_role::Host{std::nullopt, 4, 0, std::nullopt})), guest(same_game()) {
    auto hosting = declarations();
    hosting.push_back(c::Start{kBuild});
    host.send(0, hosting);
    if (host.state().endpoints.at(0).server())
      relay = std::make_unique<DelayingRelay>(Address::v4(127, 0, 0, 1, hosted_port(host)), hold, loss);
  }
  // Joins the guest; false when the host or the relay could not open or no Welcome came in 3,000 frames.
  bool join() {
    if (!relay || !relay->is_open()) return false;
    auto joining = declarations();
    joining.push_back(c::Join{relay->address().to_string(), "", "", "ann", kBuild});
    guest.send(1, joining);
    for (int i = 0; i < 3000 && !welcomed(guest, 1); ++i) frame();
    if (!welcomed(guest, 1)) return false;
    me = guest.of<n::Session>(1).back().me;
    guest.clear();
    return true;
  }
  void frame(std::chrono::microseconds wall = std::chrono::microseconds(16667)) {
    relay->pump();
    host.frame();
    guest.frame();
    std::this_thread::sleep_for(wall);
  }
  static LaunchRequest same_game() {
    LaunchRequest r;
    r.game = "game";
    return r;
  }

  NetHarness host, guest;
  std::unique_ptr<DelayingRelay> relay;
  uint32_t me = 0;  // the guest's peer id once joined
};

// 400 moving items through a relay that holds every datagram 3 frames (50 ms) each way, so every
// acknowledgement comes at least a snapshot late, later when a socket's thread is slow. Frames take at
// least their 1/60 s of wall time, as a player's do, so the sessions' clocks never outrun the sockets.
TEST(BudgetOverUdp, ItemsBehindADelayingRelayArriveStayAndSettle) {
  constexpr int64_t kItems = 400;
  RelayedPair pair(3);
  ASSERT_TRUE(pair.join()) << "the client did not join";

  const Server* server = pair.host.state().endpoints.at(0).server();
  const uint64_t still = 30 * kTicksPerSnapshot;
  const net::Table final_units = units_at(kItems, still, still);
  ASSERT_GT(full_size(final_units), 3 * kAllowance) << "the budget must bind";
  size_t built_on = 0, late = 0;      // snapshots built on a base; on one two or more snapshots old
  size_t seen = 0;                    // client snapshots checked
  std::set<ItemKey> held;             // what the client's previous snapshot held
  std::optional<uint64_t> settled;    // the first client snapshot after the stop that held the final state
  for (uint64_t tick = 1; tick <= still + 1000 * kTicksPerSnapshot; ++tick) {
    if (tick % kTicksPerSnapshot == 0) {
      pair.host.send(0, {snapshot_command(tick, units_at(kItems, tick, still))});
      uint64_t acked = server->peers().at(pair.me).snapshots.acked;
      built_on += acked != 0 ? 1 : 0;
      late += acked != 0 && tick - acked >= 2 * kTicksPerSnapshot ? 1 : 0;
    }
    pair.frame();
    auto got = pair.guest.snapshots(1);
    for (; seen < got.size(); ++seen) {
      std::set<ItemKey> keys = keys_of(got[seen]);
      ASSERT_TRUE(std::includes(keys.begin(), keys.end(), held.begin(), held.end()))
          << "an item left at tick " << got[seen].tick;
      held = std::move(keys);
      if (settled) ASSERT_EQ(got[seen].tables.at("units"), final_units) << "tick " << got[seen].tick;
      else if (got[seen].tick >= still && got[seen].tables.at("units") == final_units) settled = got[seen].tick;
    }
    if (settled && tick >= *settled + 20 * kTicksPerSnapshot) break;
  }
  EXPECT_GT(built_on, 20u);
  EXPECT_EQ(late, built_on) << "the relay makes every acknowledgement late";
  ASSERT_TRUE(settled) << "the client never held the final state";
  EXPECT_EQ(held.size(), static_cast<size_t>(kItems));
}

// 501 moving items through a relay that passes datagrams on at once but drops 20% of them each way.
// Every acknowledgement that comes back before the next snapshot puts the run at the lag of the
// simulated network's first lossy row, and there no item goes longer than 0.5 s without a state. A
// stretch in which an acknowledgement came back later (the sockets' threads were slow) is held only
// to the bound the losses and that lag make.
TEST(BudgetOverUdp, BehindALossyRelayNoItemGoesLongWithoutAState) {
  RelayedPair pair(0, 0.2);
  ASSERT_TRUE(pair.join()) << "the client did not join";

  const Server* server = pair.host.state().endpoints.at(0).server();
  const Client* client = pair.guest.state().endpoints.at(1).client();
  const uint64_t from = 40 * kTicksPerSnapshot, still = 150 * kTicksPerSnapshot;  // every item has arrived by `from`
  const uint64_t share = share_of(kSimItems, still);
  std::map<uint64_t, uint64_t> parts, got;  // snapshot tick: its parts as built, as they reached the client
  std::map<uint64_t, uint64_t> answered;    // snapshot tick: the tick its acknowledgement reached the server
  for (uint64_t tick = 1; tick <= still + kTicksPerSnapshot; ++tick) {
    if (tick % kTicksPerSnapshot == 0) pair.host.send(0, {snapshot_command(tick, units_at(kSimItems, tick, still))});
    pair.frame();
    const PeerSnapshots& sent = server->peers().at(pair.me).snapshots;
    if (const SentSnapshot* e = sent.history.get(tick)) parts[tick] = every_part(e->parts.size());
    for (const SentSnapshot& e : sent.history.entries())
      if (e.settled) answered.emplace(e.tick, tick);
    for (const DecodedSnapshot& e : client->snapshots().history.entries()) got[e.tick] |= e.parts;
  }
  // Per snapshot: the parts lost, and how many snapshots late its acknowledgement came (none: 0).
  auto lost = [&](uint64_t t) { return static_cast<uint64_t>(std::popcount(parts[t] & ~got[t])); };
  auto late = [&](uint64_t t) {
    auto a = answered.find(t);
    return a == answered.end() || a->second - t <= kTicksPerSnapshot ? 0 : (a->second - t - 1) / kTicksPerSnapshot;
  };
  std::map<int64_t, uint64_t> held;  // item: the server tick of its state on the client
  uint64_t longest = 0, longest_on_time = 0, past_bound = 0, on_time = 0, built = 0;
  for (uint64_t t = from; t <= still; t += kTicksPerSnapshot) on_time += late(t) == 0, ++built;
  for (const WholeSnapshot& snap : pair.guest.snapshots(1)) {
    for (const auto& [key, fields] : snap.tables.at("units").items) {
      int64_t i = std::get<int64_t>(key.v);
      auto at = static_cast<uint64_t>(state_tick(i, fields));
      auto h = held.find(i);
      if (h != held.end() && at > h->second && snap.tick >= from && at <= still) {
        uint64_t gap = (snap.tick - h->second) / kTicksPerSnapshot, missed = 0, lag = 0;
        for (uint64_t t = h->second; t < snap.tick; t += kTicksPerSnapshot) {
          missed += t > h->second ? lost(t) : 0;
          lag = std::max(lag, late(t));
        }
        longest = std::max(longest, gap);
        if (lag == 0) longest_on_time = std::max(longest_on_time, gap);
        uint64_t bound = share + lag + 2 + missed;
        past_bound = std::max(past_bound, gap > bound ? gap - bound : 0);
      }
      held[i] = at;
    }
  }
  std::printf("over UDP, loss 0.2: %llu of %llu acknowledgements back before the next snapshot; the longest an item "
              "went without a state: %.2f s (%.2f s where every acknowledgement was on time)\n",
              static_cast<unsigned long long>(on_time), static_cast<unsigned long long>(built),
              static_cast<double>(longest * kTicksPerSnapshot) / 60.0,
              static_cast<double>(longest_on_time * kTicksPerSnapshot) / 60.0);
  EXPECT_EQ(held.size(), static_cast<size_t>(kSimItems));
  EXPECT_EQ(past_bound, 0u) << "an item went " << past_bound << " snapshots past its bound";
  EXPECT_LE(longest_on_time, 10u) << "snapshots without a state";
}

// A host whose frames take far longer than the loop's step (a heavy game: 1/60 s of game time a frame,
// 80 ms of wall time) and a client that sends inputs at a steady 125 a second, under the host's limit
// of 200 a second: the host counts that rate by the wall clock, so it drops none of them and never
// kicks the client for a flood.
TEST(BudgetOverUdp, ASlowHostDoesNotTakeASteadyClientForAFlood) {
  RelayedPair pair(0);
  ASSERT_TRUE(pair.join()) << "the client did not join";
  const Server* server = pair.host.state().endpoints.at(0).server();
  for (uint64_t tick = 1; tick <= 75; ++tick) {  // 6 s of wall time, 1.25 s of game time
    std::vector<net::NetCommand> inputs;
    for (int k = 0; k < 10; ++k) inputs.push_back(c::Input{tick, {net::NetValue(k)}});
    pair.guest.send(1, inputs);
    pair.frame(std::chrono::milliseconds(80));
  }
  ASSERT_TRUE(server->peers().contains(pair.me)) << "the client was kicked";
  EXPECT_EQ(server->peers().at(pair.me).limiter.violations, 0u);
  for (const n::Session& s : pair.guest.of<n::Session>(1)) EXPECT_NE(s.role, net::NetRole::Offline) << s.message;
}

}  // namespace
}  // namespace quarlo::net_plugin::testing
