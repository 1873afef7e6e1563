// endpoint_tests.cpp: the plugin frame and the endpoints' roles: bad batches, stepping while running
// and paused, role transitions, wake intervals, join names, and real UDP on 127.0.0.1 (unsecure,
// secure with a token from our writer, and a burst of random datagrams).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "join_names.h"
#include "net_harness.h"
#include "quarlo/log/log.h"
#include "quarlo/net/token.h"
#include "quarlo/netcode/connect_token.h"
#include "udp_link.h"

namespace quarlo::net_plugin::testing {
namespace {

TEST(Frame, BadBatchesRunNothingAndEmptyOnesCreateAnIdleEndpoint) {
  NetHarness h;
  log::ScopedCapture capture;
  h.publish_raw({1, 2, 3, 4, 5});
  EXPECT_TRUE(capture.contains("[net] net.out: shorter than its header"));
  EXPECT_TRUE(h.state().endpoints.empty());
  h.send(7, {});
  EXPECT_TRUE(h.state().endpoints.contains(7));
  EXPECT_FALSE(h.state().endpoints.at(7).is_active());
  EXPECT_EQ(h.messages, 0u);
  // A batch whose third command does not decode runs none of them.
  auto good = net::encode_net_out(3, {c::Start{1}, c::Start{1}, c::Start{1}});
  auto bad = good;
  bad[bad.size() - 9] = 0x7F;  // the last command's tag: a Start is its tag and an 8-byte build
  h.publish_raw(bad);
  EXPECT_FALSE(h.state().endpoints.contains(3));
}

TEST(Frame, StartWithoutALaunchGoesLocalAndNoticesArePublishedOncePerEndpoint) {
  NetHarness h;
  h.send(0, {c::Start{1}});
  h.send(2, {c::Start{1}});
  EXPECT_EQ(h.messages, 2u);
  auto s = h.of<n::Session>(0);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], (n::Session{net::NetRole::Offline, 1, "", ""}));
  EXPECT_EQ(h.of<n::PeerJoined>(2).at(0).peer, (net::PeerInfo{1, "local", "local", ""}));
  h.clear();
  h.send(0, {c::Leave{}});
  EXPECT_TRUE(h.notices(0).empty());  // leaving a local role says nothing
  h.send(0, {c::Patch{"t", {}}, c::Kick{2, "x"}, c::Snapshot{}, c::ServerClock{}});  // no role for them
  EXPECT_TRUE(h.notices(0).empty());
}

TEST(Frame, StepsOncePerFrameRunningAndWhilePausedOnlyWithALiveSession) {
  NetHarness h;
  h.frame(0.5f);
  h.frame(0.5f, /*paused=*/true);
  EXPECT_EQ(h.state().clock_ns, 500'000'000u);  // paused, nothing active: the clock stands
  h.frame(-1.0f);
  h.frame(std::nanf(""));
  EXPECT_EQ(h.state().clock_ns, 500'000'000u);
  h.send(0, {c::Launch{sim_server(1, 4)}, c::Start{1}});
  h.frame(0.25f, /*paused=*/true);
  EXPECT_EQ(h.state().clock_ns, 750'000'000u);
}

TEST(Endpoints, RoleTransitionsAndWakeIntervals) {
  NetHarness h;
  h.send(0, {c::Launch{sim_server(1, 4)}, c::Start{1}});
  Endpoint& server = h.state().endpoints.at(0);
  ASSERT_TRUE(server.server());
  EXPECT_EQ(server.wake_interval(), 0.1);
  EXPECT_EQ(h.of<n::Session>(0).at(0), (n::Session{net::NetRole::Server, 0, "main", ""}));
  h.send(0, {c::Start{1}});  // re-announces the same server
  EXPECT_EQ(h.of<n::Session>(0).size(), 2u);
  h.send(3, {c::Launch{sim_client(9, 0, "ann")}, c::Start{1}});
  EXPECT_EQ(h.of<n::Session>(3).back().message, "no simulated network 9");
  EXPECT_FALSE(h.state().endpoints.at(3).wake_interval());
  h.send(3, {c::Launch{sim_client(1, 0, "bad name")}, c::Start{1}});
  EXPECT_EQ(h.of<n::Session>(3).back().role, net::NetRole::Offline);
  h.send(3, {c::Launch{sim_client(1, 0, "ann")}, c::Start{1}});
  EXPECT_EQ(h.of<n::Session>(3).back(), (n::Session{net::NetRole::Connecting, 0, "", ""}));
  EXPECT_EQ(h.state().endpoints.at(3).wake_interval(), 0.1);
  h.send(3, {c::Start{1}});
  EXPECT_EQ(h.of<n::Session>(3).back().role, net::NetRole::Connecting);
  h.clear();
  h.send(3, {c::Leave{}});
  EXPECT_EQ(h.of<n::Session>(3), (std::vector<n::Session>{{net::NetRole::Offline, 1, "", ""}}));
}

TEST(JoinNames, UserNamesAndClientIds) {
  netcode::Timestamp t{1'700'000'000, 5};
  auto user = [&](std::string_view name) { return join_user_name(name, 1, t); };
  EXPECT_EQ(user("ann"), "ann");
  EXPECT_EQ(user(std::string(60, 'a')), std::string(48, 'a'));
  // A name outside the safe set is a user of its own, the same on every join: FNV-1a 64 of its bytes,
  // folded to 32 bits.
  const std::string guests[] = {user("Ann Lee"), user("Zo\xc3\xab"), user("Ann Le"), user("\t")};
  EXPECT_EQ(guests[0], "guest-324402d0");
  for (const std::string& g : guests) {
    SCOPED_TRACE(g);
    EXPECT_TRUE(std::regex_match(g, std::regex("guest-[0-9a-f]{8}")));
    EXPECT_TRUE(net::check_net_names(g, ""));
    EXPECT_EQ(std::count(std::begin(guests), std::end(guests), g), 1);
  }
  EXPECT_EQ(join_user_name("Zo\xc3\xab", 2, netcode::Timestamp{1'800'000'000, 0}), guests[1]);
  // A join without a name is a guest of its own every time, so nameless players do not share a user.
  const std::string nameless[] = {user(""), join_user_name("", 2, t), join_user_name("", 1, {1'700'000'001, 5})};
  for (const std::string& g : nameless) {
    SCOPED_TRACE(g);
    EXPECT_TRUE(std::regex_match(g, std::regex("guest-[0-9]{1,5}")));
    EXPECT_EQ(std::count(std::begin(nameless), std::end(nameless), g), 1);
  }
  for (uint32_t e = 0; e < 16; ++e) EXPECT_EQ(make_client_id(e, "ann", t) & 1, 1u);
}

// A port is a number 1..65535: the resolver would wrap 99999 round to 34463.
TEST(JoinNames, ResolvesIpv4AddressesWithAPort) {
  auto local = resolve_host_port("localhost:7777");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->family, netcode::Address::Family::V4);  // never ::1
  EXPECT_EQ(local->port, 7777);
  EXPECT_EQ(resolve_host_port("127.0.0.1:65535")->port, 65535);
  for (const char* bad : {"localhost", "127.0.0.1:99999", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:-1",
                          "127.0.0.1:http", "127.0.0.1:0x10", "127.0.0.1:000007777"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(resolve_host_port(bad));
  }
}

// --- real UDP on 127.0.0.1 ---

template <class Pred>
bool run_real(NetHarness& h, Pred pred) {
  for (int i = 0; i < 400 && !pred(); ++i) {
    h.frame(0.01f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

TEST(Udp, HostAndTwoClientsJoinAndExchange) {
  NetHarness h(loopback_launch(launch_role::Host{std::nullopt, 8, 0, std::nullopt}));
  log::ScopedCapture capture;
  h.send(0, {c::Start{1}});
  ASSERT_TRUE(h.state().endpoints.at(0).server()) << h.of<n::Session>(0).at(0).message;
  uint16_t port = hosted_port(h);
  EXPECT_TRUE(capture.contains(fmt::format("[net] hosting on 127.0.0.1:{} (unsecure, max 8 peers)", port)));
  EXPECT_FALSE(capture.contains("anyone who reaches the port"));  // loopback only
  std::string addr = fmt::format("localhost:{}", port);
  h.send(1, {c::Join{addr, "", "", "ann", 1}});
  h.send(2, {c::Join{addr, "", "", "bob", 1}});
  h.send(3, {c::Join{addr, "", "", "", 1}});  // two players who give no name are two users
  h.send(5, {c::Join{addr, "", "", "", 1}});
  ASSERT_TRUE(run_real(h, [&] { return welcomed(h, 1) && welcomed(h, 2) && welcomed(h, 3) && welcomed(h, 5); }));
  EXPECT_TRUE(capture.contains("joined (user ann, room main)"));
  EXPECT_TRUE(capture.contains("joined (user bob, room main)"));
  h.send(0, {c::Call{4, "hi", net::NetValue("all"), net::CallTarget{net::CallTarget::Kind::All, 0}}});
  ASSERT_TRUE(run_real(h, [&] { return !h.of<n::Call>(1).empty() && !h.of<n::Call>(2).empty(); }));
  EXPECT_EQ(h.of<n::Call>(2)[0].name, "hi");
}

TEST(Udp, SecureHostAdmitsATokenAndRefusesAnUnsecureJoinAndRandomDatagrams) {
  netcode::SecretKey key = netcode::random_key();
  NetHarness h(loopback_launch(launch_role::Host{std::nullopt, 4, 0, key}));
  h.send(0, {c::Start{1}});
  uint16_t port = hosted_port(h);
  netcode::TokenRequest req;
  req.create_timestamp = unix_time().seconds;
  req.client_id = 77;
  req.server_addresses = {netcode::Address::v4(127, 0, 0, 1, port)};
  req.user_data = net::encode_user_data("ann", "");
  auto token = netcode::write_connect_token(req, key);
  ASSERT_TRUE(token);
  std::string text;  // base64 of the token
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < token->size(); i += 3) {
    uint32_t v = uint32_t{(*token)[i]} << 16 | (i + 1 < token->size() ? uint32_t{(*token)[i + 1]} << 8 : 0) |
                 (i + 2 < token->size() ? (*token)[i + 2] : 0);
    text += alphabet[v >> 18 & 63];
    text += alphabet[v >> 12 & 63];
    text += i + 1 < token->size() ? alphabet[v >> 6 & 63] : '=';
    text += i + 2 < token->size() ? alphabet[v & 63] : '=';
  }
  log::set_filter(log::Filter::parse("trace"));
  log::ScopedCapture capture;
  h.send(2, {c::Join{fmt::format("127.0.0.1:{}", port), "", "", "bob", 1}});
  // Random datagrams at the server's port while the token holder joins.
  auto noise = UdpLink::open_polled(netcode::Address::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(noise);
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> junk(rng() % 1300);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    (*noise)->send(netcode::Address::v4(127, 0, 0, 1, port), junk);
    if (i % 100 == 0) h.frame(0.001f);
  }
  h.send(1, {c::Join{"", text, "", "ann", 1}});
  ASSERT_TRUE(run_real(h, [&] { return welcomed(h, 1); }));
  EXPECT_FALSE(welcomed(h, 2));
  // The host says why it turns bob away; bob, unanswered, says what that can mean once its request
  // times out (5 s of its session clock).
  auto bob_offline = [&] {
    for (auto& s : h.of<n::Session>(2))
      if (s.role == net::NetRole::Offline) return true;
    return false;
  };
  for (int i = 0; i < 400 && !bob_offline(); ++i) h.frame(0.05f);
  ASSERT_TRUE(bob_offline());
  const std::string unanswered =
      "ConnectionRequestTimedOut: the host did not answer the join request (it refused the join, or it cannot be "
      "reached)";
  EXPECT_EQ(h.of<n::Session>(2).back().message, unanswered);
  EXPECT_TRUE(capture.contains(fmt::format("[net] disconnected from 127.0.0.1:{}: {}", port, unanswered)));
  size_t refusals = 0;
  for (const std::string& m : capture.messages()) {
    if (m.ends_with(": it has no connect token, and this host admits only connect token holders")) {
      ++refusals;
      EXPECT_TRUE(m.starts_with("[net] refused a join from 127.0.0.1:")) << m;
    }
  }
  EXPECT_GE(refusals, 1u);
  for (const std::string& line : capture.lines()) EXPECT_EQ(line.find(text.substr(0, 24)), std::string::npos) << line;
  log::set_filter(log::Filter::parse("info"));
}


// The host's plugin shuts down with a peer on the line: the peer hears why before the disconnect.
TEST(Udp, APeerOfAServerThatShutsDownIsToldWhy) {
  auto host = std::make_unique<NetHarness>(loopback_launch(launch_role::Host{std::nullopt, 4, 0, std::nullopt}));
  host->send(0, {c::Start{1}});
  ASSERT_TRUE(host->state().endpoints.at(0).server());
  LaunchRequest same_game;
  same_game.game = "game";
  NetHarness guest(same_game);
  guest.send(1, {c::Join{fmt::format("127.0.0.1:{}", hosted_port(*host)), "", "", "ann", 1}});
  auto both = [&] {
    host->frame(0.01f);
    return welcomed(guest, 1);
  };
  ASSERT_TRUE(run_real(guest, both));
  log::ScopedCapture capture;
  host.reset();
  EXPECT_TRUE(capture.contains("[net] peer 2 left (user ann, server shutting down)"));
  auto offline = [&] {
    for (auto& s : guest.of<n::Session>(1))
      if (s.role == net::NetRole::Offline) return true;
    return false;
  };
  ASSERT_TRUE(run_real(guest, offline));
  EXPECT_EQ(guest.of<n::Session>(1).back().message, "kicked: server shutting down");
}

}  // namespace
}  // namespace quarlo::net_plugin::testing
