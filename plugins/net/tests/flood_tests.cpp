// flood_tests.cpp: hostile traffic at a host on 127.0.0.1 over its threaded UDP link. A flood of small
// datagrams from many source ports never grows the host's receive queue past its bound and never holds
// back a good client's messages; joins refused from rotating source ports write one line a second.
// A flood of join requests from a hundred ports of the host's own address never keeps a real player
// out. Every step waits for the host's worker to have read what was sent, so the frames see the same
// traffic on a loaded machine as on a quiet one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "client_session.h"
#include "quarlo/core/waker.h"
#include "quarlo/log/log.h"
#include "quarlo/net/token.h"
#include "quarlo/testing/udp_flood.h"
#include "server_session.h"
#include "udp_link.h"

namespace quarlo::net_plugin {
namespace {

using quarlo::testing::UdpFlood;
using quarlo::testing::UdpPortRing;

const netcode::Timestamp kNow{1'700'000'000, 0};
const Address kLoopbackAny = Address::v4(127, 0, 0, 1, 0);
constexpr int kBurst = 64;  // datagrams sent before waiting for the worker: the socket's own buffer never overflows

// A link that counts what it sends, so the test knows what the host has yet to read. Its session
// steps by the frame's dt alone, so a loaded machine's long frames do not change what a second of the
// session holds.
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
  ReceiveQueueStats receive_queue() const override { return inner_->receive_queue(); }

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

// A host with the default 8 peers over a threaded link on 127.0.0.1, stepped at 60 frames a second of
// its session, that echoes every message; players join it over polled links of their own.
struct JoinHost {
  static constexpr double kFrame = 1.0 / 60;
  const netcode::SecretKey key = netcode::random_key();
  std::shared_ptr<uint64_t> sent = std::make_shared<uint64_t>(0);  // by every player
  ServerSession host;
  const Address at;  // where the players join
  const bool secure;
  uint64_t flooded = 0;  // datagrams of the flood sent at the host
  std::vector<std::unique_ptr<ClientSession>> players;
  std::vector<std::vector<std::vector<uint8_t>>> echoes;  // what came back to each player
  std::map<uint64_t, netcode::ConnectToken> tokens;          // the players' tokens, by client id

  explicit JoinHost(bool secure)
      : host(std::make_unique<CountingLink>(threaded_link(), std::make_shared<uint64_t>(0)), 8,
             secure ? std::optional(key) : std::nullopt, std::nullopt, kNow),
        at(Address::v4(127, 0, 0, 1, host.local_addr().port)),
        secure(secure) {}

  // A token for this host, issued `age` seconds ago and good for ten minutes from then.
  netcode::ConnectToken token(uint64_t client_id, std::string_view user, uint64_t age = 0) const {
    netcode::TokenRequest r;
    r.create_timestamp = kNow.seconds - age;
    r.expire_seconds = 600;
    r.client_id = client_id;
    r.timeout_seconds = 10;
    r.server_addresses = {at};
    r.user_data = net::encode_user_data(user, "main");
    return *netcode::read_connect_token(*netcode::write_connect_token(r, key));
  }
  // The first request a player with this token sends (made while the token was good).
  static std::vector<uint8_t> request(const netcode::ConnectToken& token) {
    return netcode::Client::create_secure(token, {token.create_timestamp, 0})->update(kFrame)->bytes;
  }
  std::vector<uint8_t> unsecure_request(uint64_t client_id, std::string_view user) const {
    netcode::UnsecureAuth auth;
    auth.client_id = client_id;
    auth.server = at;
    auth.user_data = net::encode_user_data(user, "");
    return netcode::Client::create_unsecure(auth, kNow)->update(kFrame)->bytes;
  }
  size_t join(uint64_t client_id, std::string_view user) {
    auto polled = UdpLink::open_polled(kLoopbackAny);
    EXPECT_TRUE(polled);
    auto link = std::make_unique<CountingLink>(std::move(*polled), sent);
    if (secure) tokens.emplace(client_id, token(client_id, user));
    auto made = secure ? ClientSession::create(std::move(link), tokens.at(client_id), kNow)
                       : ClientSession::create_unsecure(std::move(link), at, user, "", client_id, kNow);
    EXPECT_TRUE(made) << made.error();
    players.push_back(std::move(*made));
    echoes.emplace_back();
    return players.size() - 1;
  }
  bool connected(size_t player) const { return players[player]->status().kind == SessionStatus::Kind::Connected; }
  // `count` requests from the ring, a few at a time so the host's socket never overflows.
  void flood(UdpPortRing& ring, size_t count, std::span<const std::vector<uint8_t>> requests) {
    for (size_t done = 0; done < count; done += 16) {
      flooded += ring.send(std::min<size_t>(16, count - done), requests);
      ASSERT_TRUE(worker_read(host, flooded + *sent));
    }
  }
  void frame() {
    ASSERT_TRUE(worker_read(host, flooded + *sent));
    std::vector<ServerEvent> events;
    host.update(kFrame, events);
    for (const ServerEvent& e : events)
      if (auto* p = std::get_if<server_event::Payload>(&e)) host.send(p->client, p->bytes);
    host.send_packets();
    for (size_t i = 0; i < players.size(); ++i) {
      players[i]->update(kFrame, echoes[i]);
      players[i]->send_packets();
    }
  }
};

// Five thousand join requests a second of the host's session for three seconds, from a hundred ports
// of 127.0.0.1, the address of every player too. A player joined before the flood keeps its echoes
// coming; a player who starts half a second into the flood is in within two seconds; the host says
// why it turned the flood away once a second a reason, and ten seconds after the first drop how many
// requests it dropped.
TEST(Flood, AJoinFloodNeverKeepsARealPlayerOut) {
  using Requests = std::vector<std::vector<uint8_t>>;
  struct Case {
    const char* name;
    bool secure;
    // What the flood's ports send, each its own (one for all when there is one).
    std::function<Requests(const JoinHost&)> requests;
    std::vector<std::string> reasons;  // the refusals said for 127.0.0.1
  } cases[] = {
      {"unsecure, a client id a port", false,
       [](const JoinHost& h) {
         Requests out;
         for (uint64_t id = 100; id < 200; ++id) out.push_back(h.unsecure_request(id, "guest"));
         return out;
       },
       {"it asks to join more often than a client does", "too many joins are under way at once"}},
      {"secure, one valid token from every port (a request copied from a player who never finished)", true,
       [](const JoinHost& h) { return Requests{JoinHost::request(h.token(13, "cat"))}; },
       {"it asks to join more often than a client does", "its connect token is already joining from another address"}},
      {"secure, a stale token", true,
       [](const JoinHost& h) { return Requests{JoinHost::request(h.token(14, "dan", 3600))}; },
       {"it asks to join more often than a client does", "its connect token has expired"}},
      {"secure, the token of the player already joined", true,
       [](const JoinHost& h) { return Requests{JoinHost::request(h.tokens.at(11))}; },
       {"it asks to join more often than a client does", "its connect token was used from another address"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture capture;
    JoinHost h(c.secure);
    const size_t ann = h.join(11, "ann");
    for (int f = 0; f < 600 && !h.connected(ann); ++f) h.frame();
    ASSERT_TRUE(h.connected(ann));
    const Requests requests = c.requests(h);
    UdpPortRing ring(h.at.port, 100);
    ASSERT_EQ(ring.ports(), 100u);
    constexpr int kFloodFrames = 3 * 60, kBobStarts = 30;
    std::optional<size_t> bob;
    int bob_took = -1;  // frames from bob's start to his join
    int worst = 0;      // frames an echo of ann's took
    for (int f = 0; f < kFloodFrames + 10 * 60; ++f) {
      if (f < kFloodFrames) h.flood(ring, (f + 1) * 5000 / 60 - f * 5000 / 60, requests);
      if (f == kBobStarts) bob = h.join(12, "bob");
      h.players[ann]->send_reliable(frame_number(static_cast<uint32_t>(f)));
      size_t before = h.echoes[ann].size();
      h.frame();
      for (size_t k = before; k < h.echoes[ann].size(); ++k) {
        uint32_t sent_in = 0;
        std::memcpy(&sent_in, h.echoes[ann][k].data(), 4);
        worst = std::max(worst, f - static_cast<int>(sent_in));
      }
      if (bob && bob_took < 0 && h.connected(*bob)) bob_took = f - kBobStarts;
    }
    EXPECT_EQ(h.flooded, 15'000u);
    EXPECT_GE(bob_took, 0) << "bob is still " << (h.connected(*bob) ? "connected" : "not connected");
    EXPECT_LE(bob_took, 2 * 60);
    EXPECT_TRUE(h.connected(ann));
    EXPECT_LE(worst, 2) << "frames an echo of ann's took";
    EXPECT_GE(h.echoes[ann].size(), static_cast<size_t>(kFloodFrames + 10 * 60 - worst));
    std::map<std::string, int> lines;  // refusal lines for 127.0.0.1 by reason
    std::vector<std::string> counts;
    const std::string refused = "[net] refused a join from 127.0.0.1:";
    for (const std::string& m : capture.messages()) {
      if (m.starts_with(refused)) ++lines[m.substr(m.find(": ", refused.size()) + 2)];
      if (m.find(" join requests dropped in the last 10 s: ") != std::string::npos) counts.push_back(m);
    }
    for (const std::string& reason : c.reasons) {
      EXPECT_GE(lines[reason], 1) << reason;
      EXPECT_LE(lines[reason], 4) << reason;  // one a second of the flood, and the second it ended in
    }
    EXPECT_EQ(lines.size(), c.reasons.size());
    EXPECT_EQ(counts.size(), 1u);
    for (const std::string& m : counts)  // no port was heard for more than a burst
      EXPECT_GT(std::stoull(m.substr(std::string_view("[net] ").size())), 13'000u) << m;
  }
}

}  // namespace
}  // namespace quarlo::net_plugin
