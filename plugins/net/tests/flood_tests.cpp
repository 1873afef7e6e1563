// flood_tests.cpp: hostile traffic at a host on 127.0.0.1 over its threaded UDP link. A flood of small
// datagrams from many source ports never grows the host's receive queue past its bound and never holds
// back a good client's messages; joins refused from rotating source ports write one line a second.
// Every step waits for the host's worker to have read what was sent, so the frames see the same
// traffic on a loaded machine as on a quiet one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "client_session.h"
#include "quarlo/core/waker.h"
#include "quarlo/log/log.h"
#include "quarlo/testing/udp_flood.h"
#include "server_session.h"
#include "udp_link.h"

namespace quarlo::net_plugin {
namespace {

using quarlo::testing::UdpFlood;

const netcode::Timestamp kNow{1'700'000'000, 0};
const Address kLoopbackAny = Address::v4(127, 0, 0, 1, 0);
constexpr int kBurst = 64;  // datagrams sent before waiting for the worker: the socket's own buffer never overflows

// A client's link that counts what it sends, so the test knows what the host has yet to read.
class CountingLink final : public Link {
 public:
  CountingLink(std::unique_ptr<Link> inner, std::shared_ptr<uint64_t> sent) : inner_(std::move(inner)), sent_(sent) {}
  void receive(double now, std::vector<Received>& out) override { inner_->receive(now, out); }
  void send(const Address& to, std::span<const uint8_t> bytes) override {
    ++*sent_;
    inner_->send(to, bytes);
  }
  void close() override { inner_->close(); }
  Address local_addr() const override { return inner_->local_addr(); }
  void set_conditions(const net::LinkConditions& c) override { inner_->set_conditions(c); }

 private:
  std::unique_ptr<Link> inner_;
  std::shared_ptr<uint64_t> sent_;
};

std::unique_ptr<Link> threaded_link() {
  auto link = UdpLink::open_threaded(kLoopbackAny, std::make_shared<Waker>(nullptr), &datagram_wakes_host);
  EXPECT_TRUE(link) << link.error();
  return link ? std::move(*link) : nullptr;
}

// Waits until the host's worker has read `count` datagrams in all; false after 30 s without.
bool worker_read(const ServerSession& host, uint64_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (host.receive_queue().arrived < count && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return host.receive_queue().arrived >= count;
}

std::vector<uint8_t> frame_number(uint32_t f) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &f, 4);
  return bytes;
}

// A host that echoes every message, and one good client joined to it.
struct EchoHost {
  ServerSession host{threaded_link(), 4, std::nullopt, std::nullopt, kNow};
  std::shared_ptr<uint64_t> client_sent = std::make_shared<uint64_t>(0);
  std::unique_ptr<ClientSession> client;
  std::vector<ServerEvent> events;
  std::vector<std::vector<uint8_t>> echoes;  // what came back to the client, in order
  uint64_t junk = 0;                         // flood datagrams sent at the host
  size_t left = 0;                           // datagrams the last host update left in the queue

  EchoHost() {
    auto polled = UdpLink::open_polled(kLoopbackAny);
    EXPECT_TRUE(polled);
    Address at = Address::v4(127, 0, 0, 1, host.local_addr().port);
    auto made = ClientSession::create_unsecure(std::make_unique<CountingLink>(std::move(*polled), client_sent), at,
                                               "ann", "", 7, kNow);
    EXPECT_TRUE(made) << made.error();
    client = std::move(*made);
  }
  // One frame of both ends at 60 frames a second, once the host has read all the client and the flood sent.
  void frame() {
    ASSERT_TRUE(worker_read(host, junk + *client_sent));
    events.clear();
    host.update(1.0 / 60, events);
    left = host.receive_queue().datagrams;
    for (const ServerEvent& e : events)
      if (auto* p = std::get_if<server_event::Payload>(&e)) host.send(p->client, p->bytes);
    host.send_packets();
    client->update(1.0 / 60, echoes);
    client->send_packets();
  }
  bool joined() {
    for (int i = 0; i < 600 && client->status().kind != SessionStatus::Kind::Connected; ++i) frame();
    return client->status().kind == SessionStatus::Kind::Connected;
  }
  void flood(UdpFlood& from, size_t count, std::span<const uint8_t> payload) {
    for (size_t sent = 0; sent < count; sent += kBurst) {
      junk += from.send(std::min<size_t>(kBurst, count - sent), payload);
      ASSERT_TRUE(worker_read(host, junk + *client_sent));
    }
  }
};

// 512 one-byte datagrams a frame from a fresh port every 8, for a second: twice what an update took
// before, so a queue that only grew held the client's messages back by one more frame every frame. At
// 60 frames a second 12 frames are 200 ms; an update that drains what has arrived needs none.
TEST(Flood, SmallDatagramsFromManyPortsNeitherGrowTheHostNorHoldBackItsClient) {
  EchoHost s;
  ASSERT_TRUE(s.joined());
  UdpFlood flood(s.host.local_addr().port, 8);
  const std::vector<uint8_t> junk{0x01};
  std::vector<int> sent_at;  // the frame each message left the client
  int worst = 0;             // frames from a message's send to its echo
  ReceiveQueueStats most;    // the most the host's queue held before an update
  auto frames = [&](int count, size_t junk_per_frame) {
    for (int i = 0; i < count; ++i) {
      sent_at.push_back(static_cast<int>(sent_at.size()));
      s.client->send_reliable(frame_number(static_cast<uint32_t>(sent_at.size() - 1)));
      s.client->send_packets();
      s.flood(flood, junk_per_frame, junk);
      ReceiveQueueStats q = s.host.receive_queue();
      most.datagrams = std::max(most.datagrams, q.datagrams);
      most.bytes = std::max(most.bytes, q.bytes);
      size_t before = s.echoes.size();
      s.frame();
      for (size_t k = before; k < s.echoes.size(); ++k) {
        uint32_t f = 0;
        std::memcpy(&f, s.echoes[k].data(), 4);
        worst = std::max(worst, static_cast<int>(sent_at.size() - 1 - f));
      }
    }
  };
  frames(60, 512);
  EXPECT_EQ(flood.ports_used(), 3840u);
  EXPECT_LE(most.datagrams, kUdpQueueBound);
  EXPECT_LE(most.bytes, kUdpQueueBytes);
  EXPECT_LE(worst, 12) << "frames a message waited for its echo during the flood";
  EXPECT_EQ(s.host.receive_queue().dropped, 0u) << "an update drains what a frame brings";
  // Back to normal: within a second of the flood's end every message comes back in the frame it left.
  frames(60, 0);
  worst = 0;
  frames(10, 0);
  EXPECT_EQ(worst, 0);
  EXPECT_EQ(s.echoes.size(), sent_at.size());
  EXPECT_EQ(s.left, 0u);
}

// An unsecure host, and a sender that asks to join with a token from a new source port every time:
// 3,000 ports in 3 s of the host's clock give one line a second.
TEST(Flood, JoinsRefusedFromRotatingPortsWriteOneLineASecond) {
  log::ScopedCapture capture;
  EchoHost s;
  UdpFlood flood(s.host.local_addr().port, 1);
  const std::vector<uint8_t> token_request{0x00};
  std::vector<ServerEvent> events;
  for (int update = 0; update < 24; ++update) {  // 0.125 s each
    s.flood(flood, 125, token_request);
    ASSERT_TRUE(worker_read(s.host, s.junk + *s.client_sent));
    s.host.update(0.125, events);
  }
  EXPECT_EQ(flood.ports_used(), 3000u);
  std::vector<std::string> refused;
  for (const std::string& m : capture.messages())
    if (m.starts_with("[net] refused a join from 127.0.0.1:")) refused.push_back(m);
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_TRUE(refused[0].ends_with(": it sent a connect token, but this host is unsecure (join it by address)"))
      << refused[0];
}

}  // namespace
}  // namespace quarlo::net_plugin
