// link_tests.cpp: the simulated network's draws and delivery, the UDP link on loopback, flush pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "flush.h"
#include "quarlo/core/waker.h"
#include "quarlo/log/log.h"
#include "sim_network.h"
#include "udp_link.h"

namespace quarlo::net_plugin {
namespace {

const Address kA = sim_address(1, 0);
const Address kB = sim_address(1, 1);
const std::vector<uint8_t> kBytes{1, 2, 3};

TEST(SimAddress, SpreadsTheNetworkOverTheAddressAndTheEndpointOverThePort) {
  EXPECT_EQ(sim_address(1, 0), Address::v4(10, 0, 0, 1, 1));
  EXPECT_EQ(sim_address(16'909'060, 65535), Address::v4(10, 2, 3, 4, 1));
  EXPECT_EQ(sim_address(7, 65534).port, 65535);
}

TEST(SimNetwork, SeedOfTheGoldenConstantStartsAtOne) {
  EXPECT_EQ(SimNetwork(0x9e3779b97f4a7c15ull).generator_state(), 1u);
}

// Each case's delivery time of one datagram sent at t = 0 and the counters after it.
TEST(SimNetwork, ConditionsTable) {
  struct Case {
    const char* name;
    net::LinkConditions a, b;
    size_t copies;       // delivered copies
    double first_at;     // seconds, when the first copy is due
    uint64_t draws;      // generator draws taken
  };
  const Case cases[] = {
      {"perfect", {}, {}, 1, 0.0, 4},
      {"latency adds over both ends", {20, 0, 0, 0, 0}, {30, 0, 0, 0, 0}, 1, 0.050, 4},
      {"loss on either end drops", {0, 0, 1, 0, 0}, {}, 0, 0, 1},
      {"dup on either end doubles", {}, {0, 0, 0, 1, 0}, 2, 0.0, 6},
      {"reorder holds back one path plus 1 ms", {20, 0, 0, 0, 1}, {20, 0, 0, 0, 0}, 1, 0.081, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNetwork net(7), twin(7);
    net.set_conditions(kA, c.a);
    net.set_conditions(kB, c.b);
    net.send(0, kA, kB, kBytes);
    for (uint64_t i = 0; i < c.draws; ++i) (void)twin.next_unit();
    EXPECT_EQ(net.generator_state(), twin.generator_state());
    EXPECT_EQ(net.sent(), c.copies);
    EXPECT_EQ(net.dropped(), c.copies == 0 ? 1u : 0u);
    if (c.copies == 0) continue;
    EXPECT_TRUE(net.receive(c.first_at - 0.0005, kB, 256).empty());
    EXPECT_EQ(net.receive(c.first_at + 1.0, kB, 256).size(), c.copies);
  }
}

TEST(SimNetwork, JitterNeverMakesADelayNegativeAndLossCombines) {
  SimNetwork net(3);
  net.set_conditions(kA, {1, 500, 0.5, 0, 0});
  net.set_conditions(kB, {0, 0, 0.5, 0, 0});
  for (int i = 0; i < 4000; ++i) net.send(1.0, kA, kB, kBytes);
  EXPECT_NEAR(static_cast<double>(net.dropped()) / 4000.0, 0.75, 0.03);
  EXPECT_TRUE(net.receive(0.99999, kB, 100000).empty());  // nothing before its send time
}

TEST(SimNetwork, DeliversDueDatagramsInTimeThenQueueOrderAtMost256AtATime) {
  SimNetwork net(1);
  for (uint8_t i = 0; i < 44; ++i) net.send(0.2, kA, kB, std::vector<uint8_t>{i});
  for (int i = 0; i < 256; ++i) net.send(0.1, kA, kB, std::vector<uint8_t>{200});
  auto first = net.receive(1.0, kB, 256);
  ASSERT_EQ(first.size(), 256u);
  // The limit applies in queue order: the 44 early-queued ones and 212 of the later ones.
  EXPECT_EQ(first.front().bytes[0], 200);
  auto second = net.receive(1.0, kB, 256);
  ASSERT_EQ(second.size(), 44u);
  EXPECT_EQ(net.delivered(), 300u);
  net.send(0, kA, kB, std::vector<uint8_t>{1});
  net.send(0, kA, kB, std::vector<uint8_t>{2});
  auto same_time = net.receive(0, kB, 256);
  ASSERT_EQ(same_time.size(), 2u);
  EXPECT_EQ(same_time[0].bytes[0], 1);
  EXPECT_EQ(same_time[1].bytes[0], 2);
}

TEST(MemoryLink, SendsAtTheLastReceiveTimeAndStopsAfterClose) {
  auto net = std::make_shared<SimNetwork>(5);
  MemoryLink a(net, kA, {10, 0, 0, 0, 0}), b(net, kB, {});
  std::vector<Received> got;
  a.receive(2.0, got);
  a.send(kB, kBytes);
  b.receive(2.009, got);
  EXPECT_TRUE(got.empty());
  b.receive(2.010, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, kA);
  a.send(kB, kBytes);
  b.close();
  EXPECT_EQ(net->queued(), 0u);  // leaving drops what was addressed to it
  b.receive(10, got);
  EXPECT_EQ(got.size(), 1u);
  b.close();
}

// A link opened later (a client rejoining a running server) counts its session clock from 0; its start
// puts it on the network's timeline, so the server's answers arrive after the latency, not after the
// server's age.
TEST(MemoryLink, ALateLinkSharesTheNetworksTimeline) {
  auto net = std::make_shared<SimNetwork>(5, 7'000'000'000);
  EXPECT_EQ(net->timeline_ns(9'500'000'000), 2'500'000'000u);
  EXPECT_EQ(net->timeline_ns(1), 0u);
  MemoryLink server(net, kA, {10, 0, 0, 0, 0}), late(net, kB, {}, 2.5);
  std::vector<Received> got;
  server.receive(2.5, got);  // the server's own clock, 2.5 s after the network was made
  server.send(kB, kBytes);
  late.receive(0.009, got);  // the late session's clock, 0.009 s after it opened
  EXPECT_TRUE(got.empty());
  late.receive(0.0101, got);
  ASSERT_EQ(got.size(), 1u);
  late.send(kA, kBytes);
  server.receive(2.5 + 0.0201, got);
  EXPECT_EQ(got.size(), 2u);
}

TEST(FlushTracker, DueOnNewsOrAfterTwoAndAHalfSeconds) {
  FlushTracker t;
  EXPECT_FALSE(t.due(2.4, false));
  EXPECT_TRUE(t.due(2.5, false));
  t.reset(3.0);
  EXPECT_FALSE(t.due(5.4, false));
  EXPECT_TRUE(t.due(5.4, true));
  for (auto [byte, setup] : {std::pair{0x00, true}, {0x02, true}, {0x12, false}, {0x04, false}}) {
    FlushTracker u;
    u.reset(3.0);
    u.note_received(std::vector<uint8_t>{static_cast<uint8_t>(byte)});
    EXPECT_EQ(u.due(3.0, false), setup) << byte;
  }
  t.note_received({});
  EXPECT_FALSE(t.due(3.1, false));
  t.mark_queued();
  EXPECT_TRUE(t.due(3.1, false));
  EXPECT_FALSE(reliable_backlog(1'048'576));
  EXPECT_TRUE(reliable_backlog(1'048'575));
}

// A link holding `waiting` datagrams, handing out at most 256 a receive.
class QueuedLink final : public Link {
 public:
  explicit QueuedLink(size_t waiting) : waiting_(waiting) {}
  void receive(double, std::vector<Received>& out) override {
    ++receives;
    for (size_t i = 0; i < kMaxReceivePerUpdate && waiting_ > 0; ++i, --waiting_) out.push_back({kA, kBytes});
  }
  void send(const Address&, std::span<const uint8_t>) override {}
  void close() override {}
  Address local_addr() const override { return kB; }
  void set_conditions(const net::LinkConditions&) override {}
  int receives = 0;

 private:
  size_t waiting_;
};

// An update takes what has arrived, batch after batch, until a batch comes back short or the time
// slice is spent; it always takes the first batch.
TEST(DrainLink, TakesWholeBatchesUntilAShortOneOrTheSliceIsSpent) {
  struct Case {
    const char* name;
    size_t waiting;
    double slice;  // seconds
    size_t taken;
    int receives;
  };
  const Case cases[] = {
      {"nothing", 0, 1e9, 0, 1},
      {"one short batch", 100, 1e9, 100, 1},
      {"a flood's worth", 4096 + 44, 1e9, 4096 + 44, 17},
      {"whole batches end on an empty one", 768, 1e9, 768, 4},
      {"a spent slice still takes one batch", 4096, 0, 256, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueuedLink link(c.waiting);
    std::vector<Received> batch;
    size_t taken = 0;
    drain_link(link, 0, batch, [&](Received&) { ++taken; }, c.slice);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(link.receives, c.receives);
  }
}

// --- UDP on loopback ---

const Address kLoopbackAny = Address::v4(127, 0, 0, 1, 0);

struct CountingWaker {
  std::atomic<int> wakes{0};
  std::shared_ptr<Waker> waker = std::make_shared<Waker>([this] { ++wakes; });
};

template <class Pred>
bool wait_for(Pred pred) {
  for (int i = 0; i < 400 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pred();
}

TEST(UdpLink, WakeFilterSkipsOnlyKeepAlives) {
  EXPECT_TRUE(datagram_wakes_host({}));
  EXPECT_FALSE(datagram_wakes_host(std::vector<uint8_t>{0x04}));
  EXPECT_FALSE(datagram_wakes_host(std::vector<uint8_t>{0x14}));
  EXPECT_TRUE(datagram_wakes_host(std::vector<uint8_t>{0x05}));
}

TEST(UdpLink, PolledLinkBindsAChosenPortAndReturnsAtOnceWhenQuiet) {
  auto a = UdpLink::open_polled(kLoopbackAny);
  ASSERT_TRUE(a) << a.error();
  EXPECT_NE((*a)->local_addr().port, 0);
  EXPECT_FALSE((*a)->is_threaded());
  std::vector<Received> got;
  (*a)->receive(0, got);
  EXPECT_TRUE(got.empty());
  auto b = UdpLink::open_polled(kLoopbackAny);
  ASSERT_TRUE(b);
  (*b)->send((*a)->local_addr(), kBytes);
  ASSERT_TRUE(wait_for([&] {
    (*a)->receive(0, got);
    return !got.empty();
  }));
  EXPECT_EQ(got[0].bytes, kBytes);
  EXPECT_EQ(got[0].from, (*b)->local_addr());
  (*a)->close();
  (*a)->close();
  (*a)->send((*b)->local_addr(), kBytes);
  (*a)->receive(0, got);
  EXPECT_EQ(got.size(), 1u);
}

// A flood must not cost a wake a datagram: the first datagram that wakes the host wakes it once, and the
// next wake comes only after a receive has taken from the queue (at once when some are left).
TEST(UdpLink, ThreadedLinkWakesOnceUntilReceivedAndHandsOut256AtATime) {
  CountingWaker w;
  // No idle wake however slow the machine, so every wake counted is one the datagrams or receives made.
  auto a = UdpLink::open_threaded(kLoopbackAny, w.waker, &datagram_wakes_host, UdpTiming{.idle_wake = 3600});
  ASSERT_TRUE(a) << a.error();
  EXPECT_TRUE((*a)->is_threaded());
  auto b = UdpLink::open_polled(kLoopbackAny);
  ASSERT_TRUE(b);
  (*b)->send((*a)->local_addr(), std::vector<uint8_t>{0x04});  // a keep-alive: delivered, no wake
  std::vector<Received> got;
  ASSERT_TRUE(wait_for([&] {
    (*a)->receive(0, got);
    return !got.empty();
  }));
  EXPECT_EQ(w.wakes.load(), 0);
  got.clear();
  // In bursts of 50, so the socket's own buffer never overflows.
  for (int burst = 1; burst <= 6; ++burst) {
    for (int i = 0; i < 50; ++i) (*b)->send((*a)->local_addr(), std::vector<uint8_t>{0x01});
    ASSERT_TRUE(wait_for([&] { return (*a)->receive_queue().datagrams >= size_t(50 * burst); }));
  }
  EXPECT_EQ(w.wakes.load(), 1);
  (*a)->receive(0, got);
  EXPECT_EQ(got.size(), 256u);
  EXPECT_EQ(w.wakes.load(), 2);  // the receive's own, for the 44 left
  (*a)->receive(0, got);
  EXPECT_EQ(got.size(), 300u);
  EXPECT_EQ(w.wakes.load(), 2);
  (*b)->send((*a)->local_addr(), std::vector<uint8_t>{0x01});  // the queue was emptied: a new wake
  ASSERT_TRUE(wait_for([&] { return w.wakes.load() == 3; }));
  (*a)->receive(0, got);
  EXPECT_EQ(got.size(), 301u);
}

// Nobody drains the worker's queue: it holds the bound in datagrams or in bytes, whichever comes
// first, and counts the rest; receiving says so in one info line a second of the session clock.
TEST(UdpLink, FullWorkerQueueDropsTheNewestAndSaysSoOnceASecond) {
  struct Case {
    const char* name;
    size_t size;   // payload bytes of each datagram
    int sent;
    size_t held;   // datagrams the queue keeps
  };
  const Case cases[] = {
      {"by count", 1, static_cast<int>(kUdpQueueBound) + 40, kUdpQueueBound},
      {"by bytes", 1400, 3000, kUdpQueueBytes / 1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingWaker w;
    log::ScopedCapture capture;
    auto a = UdpLink::open_threaded(kLoopbackAny, w.waker, &datagram_wakes_host);
    ASSERT_TRUE(a) << a.error();
    auto b = UdpLink::open_polled(kLoopbackAny);
    ASSERT_TRUE(b);
    auto read_by_worker = [&] { return static_cast<int>((*a)->receive_queue().arrived); };
    // In bursts of 64, each read by the worker before the next, so the socket's own buffer never overflows.
    for (int sent = 0; sent < c.sent;) {
      int n = std::min(64, c.sent - sent);
      for (int i = 0; i < n; ++i) (*b)->send((*a)->local_addr(), std::vector<uint8_t>(c.size, 0x01));
      sent += n;
      ASSERT_TRUE(wait_for([&] { return read_by_worker() >= sent; })) << sent;
    }
    ReceiveQueueStats q = (*a)->receive_queue();
    EXPECT_EQ(q.datagrams, c.held);
    EXPECT_EQ(q.bytes, c.held * c.size);
    EXPECT_LE(q.bytes, kUdpQueueBytes);
    EXPECT_EQ(q.dropped, static_cast<uint64_t>(c.sent) - c.held);
    auto drop_lines = [&] {
      std::vector<std::string> out;
      for (const std::string& m : capture.messages())
        if (m.starts_with("[net] udp receive queue full")) out.push_back(m);
      return out;
    };
    std::vector<Received> got;
    (*a)->receive(10.0, got);
    EXPECT_EQ(drop_lines(), (std::vector<std::string>{fmt::format(
                                "[net] udp receive queue full: dropped {} datagrams ({} since the link opened)",
                                q.dropped, q.dropped)}));
    while (got.size() < c.held) (*a)->receive(10.0, got);
    EXPECT_EQ(got.size(), c.held);
    EXPECT_EQ((*a)->receive_queue().bytes, 0u);
    // Room again once drained; more drops within the second wait for the next line.
    for (int burst = 0; burst * 64 < static_cast<int>(c.held) + 64;) {
      for (int i = 0; i < 64; ++i) (*b)->send((*a)->local_addr(), std::vector<uint8_t>(c.size, 0x02));
      ++burst;
      ASSERT_TRUE(wait_for([&] { return read_by_worker() >= c.sent + burst * 64; }));
    }
    uint64_t dropped = (*a)->receive_queue().dropped;
    ASSERT_GT(dropped, q.dropped);
    got.clear();
    (*a)->receive(10.5, got);
    EXPECT_EQ(got.front().bytes, std::vector<uint8_t>(c.size, 0x02));
    EXPECT_EQ(drop_lines().size(), 1u);
    (*a)->receive(11.0, got);
    EXPECT_EQ(drop_lines().back(), fmt::format("[net] udp receive queue full: dropped {} datagrams ({} since the link opened)",
                                               dropped - q.dropped, dropped));
    (*a)->receive(13.0, got);  // nothing new: no line
    EXPECT_EQ(drop_lines().size(), 2u);
  }
}

TEST(UdpLink, QuietWorkerWakesTheHostAfterEachIdleStretch) {
  CountingWaker w;
  auto a = UdpLink::open_threaded(kLoopbackAny, w.waker, &datagram_wakes_host, UdpTiming{0.02, 0.05});
  ASSERT_TRUE(a);
  EXPECT_TRUE(wait_for([&] { return w.wakes.load() >= 2; }));
}

TEST(UdpLink, SendFailuresAreLoggedAtPowersOfTwo) {
  auto a = UdpLink::open_polled(kLoopbackAny);
  ASSERT_TRUE(a);
  log::ScopedCapture capture;
  Address v6 = Address::v6({0, 0, 0, 0, 0, 0, 0, 1}, 9);
  for (int i = 0; i < 8; ++i) (*a)->send(v6, kBytes);
  EXPECT_EQ((*a)->send_failures(), 8u);
  std::vector<std::string> lines = capture.messages();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("(1 so far)"), std::string::npos);
  EXPECT_NE(lines[1].find("(2 so far)"), std::string::npos);
  EXPECT_NE(lines[2].find("(4 so far)"), std::string::npos);
  EXPECT_NE(lines[3].find("(8 so far)"), std::string::npos);
}

}  // namespace
}  // namespace quarlo::net_plugin
