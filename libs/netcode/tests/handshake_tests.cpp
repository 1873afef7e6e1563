#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quarlo/log/log.h"
#include "world.h"

namespace quarlo::netcode {
namespace {

using test::World;

struct Link {
  const char* name;
  double loss, duplicate;
  int max_delay;
};
constexpr Link kLinks[] = {{"clean", 0, 0, 0}, {"lossy_duplicating_reordering", 0.2, 0.2, 3}};

TEST(Handshake, ConnectsAndCarriesPayloadsBothWays) {
  for (bool secure : {true, false}) {
    for (const Link& link : kLinks) {
      SCOPED_TRACE(fmt::format("{} {}", secure ? "secure" : "unsecure", link.name));
      World w(test::test_server_config(secure));
      w.pipe.loss = link.loss;
      w.pipe.duplicate = link.duplicate;
      w.pipe.max_delay = link.max_delay;
      size_t i = secure ? w.add_secure(test::test_token(11), 5000) : w.add_unsecure(11, 5000);
      Client& client = w.peers[i].client;
      ASSERT_TRUE(w.run_until([&] { return client.is_connected() && !w.connected.empty(); }, 3.0));
      EXPECT_EQ(w.connected[0].client_id, 11u);
      EXPECT_EQ(w.connected[0].address, w.peers[i].address);
      EXPECT_EQ(w.connected[0].user_data[0], 'a' + 11);
      EXPECT_EQ(w.server.client_ids(), std::vector<uint64_t>{11});

      std::vector<uint8_t> up(300, 0x21), down(1200, 0x42);
      ASSERT_TRUE(w.run_until([&] {
        if (auto d = client.generate_payload_packet(up); d.ok()) w.pipe.send(w.peers[i].address, d->to, d->bytes);
        if (auto d = w.server.generate_payload_packet(11, down); d.ok()) w.pipe.send(test::kServerAddress, d->to, d->bytes);
        return !w.payloads.empty() && !w.peers[i].payloads.empty();
      }, 2.0));
      EXPECT_EQ(w.payloads[0].first, 11u);
      EXPECT_EQ(w.payloads[0].second, up);
      EXPECT_EQ(w.peers[i].payloads[0], down);
      EXPECT_FALSE(w.answer_larger_than_request);
      EXPECT_TRUE(w.disconnected.empty());
    }
  }
}

TEST(Handshake, DeniedWhenFull) {
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    World w(test::test_server_config(secure, 1));
    size_t first = secure ? w.add_secure(test::test_token(1), 5001) : w.add_unsecure(1, 5001);
    ASSERT_TRUE(w.run_until([&] { return w.peers[first].client.is_connected(); }, 2.0));
    size_t second = secure ? w.add_secure(test::test_token(2), 5002) : w.add_unsecure(2, 5002);
    ASSERT_TRUE(w.run_until([&] { return w.peers[second].client.disconnect_reason().has_value(); }, 2.0));
    EXPECT_EQ(*w.peers[second].client.disconnect_reason(), DisconnectReason::ConnectionDenied);
    EXPECT_TRUE(w.peers[first].client.is_connected());
    EXPECT_FALSE(w.answer_larger_than_request);
  }
}

TEST(Handshake, EachTimeoutHasItsReason) {
  struct Case {
    const char* name;
    int32_t timeout;
    uint64_t expire_seconds;
    bool connect_first;                              // connect, then cut the link
    std::function<bool(const test::InFlight&)> drop;  // applied from the start
    DisconnectReason want;
    double least, most;  // seconds the client takes to give up
  } cases[] = {
      {"request", 2, 60, false, [](const test::InFlight& d) { return d.to == test::kServerAddress; },
       DisconnectReason::ConnectionRequestTimedOut, 1.9, 2.2},
      {"response", 2, 60, false,
       [](const test::InFlight& d) { return d.to == test::kServerAddress && (d.bytes[0] & 0x0f) == 3; },
       DisconnectReason::ConnectionResponseTimedOut, 1.9, 2.3},
      {"token_expired", 10, 1, false, [](const test::InFlight& d) { return d.to == test::kServerAddress; },
       DisconnectReason::ConnectTokenExpired, 0.9, 1.1},
      {"connection", 2, 60, true, nullptr, DisconnectReason::ConnectionTimedOut, 1.9, 2.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(test::test_server_config(true));
    w.pipe.drop_if = c.drop;
    size_t i = w.add_secure(test::test_token(3, c.timeout, c.expire_seconds), 5003);
    Client& client = w.peers[i].client;
    if (c.connect_first) {
      ASSERT_TRUE(w.run_until([&] { return client.is_connected() && !w.connected.empty(); }, 2.0));
      w.pipe.drop_if = [](const test::InFlight&) { return true; };
    }
    double start = w.time;
    ASSERT_TRUE(w.run_until([&] { return client.disconnect_reason().has_value(); }, 20.0));
    EXPECT_EQ(reason_name(*client.disconnect_reason()), reason_name(c.want));
    EXPECT_GE(w.time - start, c.least);
    EXPECT_LE(w.time - start, c.most);
    if (c.connect_first) {  // the server times the client out on its side too, with nothing to send
      ASSERT_TRUE(w.run_until([&] { return !w.disconnected.empty(); }, 1.0));
      EXPECT_TRUE(w.disconnected[0].packets.empty());
      EXPECT_TRUE(w.server.client_ids().empty());
    }
  }
}

// A negative timeout in the token means none: a silent link keeps both ends connected.
TEST(Handshake, NegativeTokenTimeoutNeverTimesOut) {
  World w(test::test_server_config(true));
  size_t i = w.add_secure(test::test_token(13, -1), 5013);
  Client& client = w.peers[i].client;
  ASSERT_TRUE(w.run_until([&] { return client.is_connected() && !w.connected.empty(); }, 2.0));
  w.pipe.drop_if = [](const test::InFlight&) { return true; };
  w.run_until([] { return false; }, 30.0);
  EXPECT_TRUE(client.is_connected());
  EXPECT_TRUE(w.disconnected.empty());
}

TEST(Handshake, RedundantDisconnectSurvivesLoss) {
  World w(test::test_server_config(true));
  size_t i = w.add_secure(test::test_token(4), 5004);
  Client& client = w.peers[i].client;
  ASSERT_TRUE(w.run_until([&] { return client.is_connected() && !w.connected.empty(); }, 2.0));
  int lost = 0;
  w.pipe.drop_if = [&](const test::InFlight& d) { return (d.bytes[0] & 0x0f) == 6 && lost++ < 9; };
  auto packets = client.disconnect();
  ASSERT_EQ(packets.size(), 10u);
  for (const Datagram& d : packets) w.pipe.send(w.peers[i].address, d.to, d.bytes);
  EXPECT_EQ(*client.disconnect_reason(), DisconnectReason::DisconnectedByClient);
  EXPECT_TRUE(client.disconnect().empty());  // a second disconnect does nothing
  w.step();
  ASSERT_EQ(w.disconnected.size(), 1u);
  EXPECT_EQ(w.disconnected[0].client_id, 4u);
  EXPECT_TRUE(w.server.client_ids().empty());
}

TEST(Handshake, ServerDisconnectReachesTheClient) {
  World w(test::test_server_config(false));
  size_t i = w.add_unsecure(5, 5005);
  Client& client = w.peers[i].client;
  ASSERT_TRUE(w.run_until([&] { return client.is_connected() && !w.connected.empty(); }, 2.0));
  w.handle(w.server.disconnect(5), SIZE_MAX);
  ASSERT_EQ(w.disconnected.size(), 1u);
  EXPECT_EQ(w.disconnected[0].packets.size(), 10u);
  w.step();
  EXPECT_EQ(*client.disconnect_reason(), DisconnectReason::DisconnectedByServer);
  EXPECT_TRUE(std::holds_alternative<server_result::None>(w.server.disconnect(5)));
}

// Joins a server must ignore: each client ends with its request unanswered.
TEST(Handshake, IgnoredRequests) {
  ServerConfig other_public_address = test::test_server_config(true);
  other_public_address.public_addresses = {Address::v4(10, 9, 9, 9, 1)};
  struct Case {
    const char* name;
    ServerConfig config;
    std::function<size_t(World&)> add;
  } cases[] = {
      {"unsecure_client_at_secure_server", test::test_server_config(true), [](World& w) { return w.add_unsecure(6, 5006); }},
      {"token_at_unsecure_server", test::test_server_config(false), [](World& w) { return w.add_secure(test::test_token(6), 5006); }},
      {"token_naming_another_server", other_public_address,
       [](World& w) { return w.add_secure(test::test_token(6), 5006); }},
      {"token_sealed_under_another_key", test::test_server_config(true),
       [](World& w) {
         TokenRequest r;
         r.create_timestamp = 1000;
         r.client_id = 6;
         r.server_addresses = {test::kServerAddress};
         return w.add_secure(*read_connect_token(*write_connect_token(r, random_key())), 5006);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(c.config);
    size_t i = c.add(w);
    ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.disconnect_reason().has_value(); }, 10.0));
    EXPECT_EQ(*w.peers[i].client.disconnect_reason(), DisconnectReason::ConnectionRequestTimedOut);
    EXPECT_TRUE(w.connected.empty());
    EXPECT_EQ(w.server.pending_handshakes(), 0u);
  }
}

// The token names the test server second: the client falls through to it after the first times out.
TEST(Handshake, TriesTheTokensNextAddress) {
  World w(test::test_server_config(true));
  size_t i = w.add_secure(test::test_token(7, 1, 60, {Address::v4(10, 9, 9, 9, 1), test::kServerAddress}), 5007);
  ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected(); }, 3.0));
  EXPECT_EQ(w.peers[i].client.server_address(), test::kServerAddress);
}

TEST(Handshake, SecondRequestForAConnectedClientIdIsIgnored) {
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    World w(test::test_server_config(secure));
    size_t first = secure ? w.add_secure(test::test_token(8), 5008) : w.add_unsecure(8, 5008);
    ASSERT_TRUE(w.run_until([&] { return w.peers[first].client.is_connected(); }, 2.0));
    size_t twin = secure ? w.add_secure(test::test_token(8, 1), 5009) : w.add_unsecure(8, 5009);
    ASSERT_TRUE(w.run_until([&] { return w.peers[twin].client.disconnect_reason().has_value(); }, 10.0));
    EXPECT_FALSE(w.peers[twin].client.is_connected());
    EXPECT_TRUE(w.peers[first].client.is_connected());
    EXPECT_EQ(w.connected.size(), 1u);
  }
}

TEST(Handshake, ReplayedPayloadIsDeliveredOnce) {
  World w(test::test_server_config(true));
  size_t i = w.add_secure(test::test_token(9), 5010);
  ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected() && !w.connected.empty(); }, 2.0));
  auto packet = *w.peers[i].client.generate_payload_packet(std::vector<uint8_t>{1, 2, 3});
  for (int copy = 0; copy < 3; ++copy) w.handle(w.server.process_packet(w.peers[i].address, packet.bytes), SIZE_MAX);
  ASSERT_EQ(w.payloads.size(), 1u);
  // The same packet from another address is nobody's.
  w.handle(w.server.process_packet(Address::v4(10, 7, 7, 7, 7), packet.bytes), SIZE_MAX);
  EXPECT_EQ(w.payloads.size(), 1u);
}

TEST(Handshake, RequestFloodStaysBounded) {
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    World w(test::test_server_config(secure, 2));
    std::vector<uint8_t> request;
    size_t i = secure ? w.add_secure(test::test_token(10), 5011) : w.add_unsecure(10, 5011);
    // The client's own request, replayed from 5000 forged addresses.
    request = w.peers[i].client.update(test::kDt)->bytes;
    for (uint32_t n = 0; n < 5000; ++n) {
      Address forged = Address::v4(172, 16, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 9);
      (void)w.server.process_packet(forged, request);  // the challenges go to the forged addresses: dropped
      ASSERT_LE(w.server.pending_handshakes(), 8u);
    }
    ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected(); }, 2.0));
  }
}

std::string hex(std::span<const uint8_t> bytes, const char* digits) {
  std::string out;
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

TEST(Handshake, TraceLogHoldsNoKeyOrToken) {
  log::set_filter(log::Filter::parse("trace"));
  log::ScopedCapture capture;
  ConnectToken token = test::test_token(12);
  {
    World w(test::test_server_config(true));
    w.pipe.loss = 0.3;
    w.pipe.duplicate = 0.3;
    size_t i = w.add_secure(token, 5012);
    ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected() && !w.connected.empty(); }, 5.0));
    (void)w.server.process_packet(Address::v4(1, 2, 3, 4, 5), std::vector<uint8_t>(100, 0x15));
    for (const Datagram& d : w.peers[i].client.disconnect()) w.pipe.send(w.peers[i].address, d.to, d.bytes);
    w.run_until([&] { return !w.disconnected.empty(); }, 1.0);
  }
  log::set_filter(log::filter_from_env());
  ASSERT_FALSE(capture.lines().empty());  // the drops above were traced
  std::vector<std::span<const uint8_t>> secrets = {test::kTestServerKey.bytes, token.client_to_server_key.bytes,
                                                   token.server_to_client_key.bytes,
                                                   std::span<const uint8_t>(token.sealed_private).first(16)};
  for (const std::string& line : capture.lines()) {
    for (auto secret : secrets) {
      for (const char* digits : {"0123456789abcdef", "0123456789ABCDEF"}) {
        ASSERT_EQ(line.find(hex(secret.first(8), digits)), std::string::npos) << line;
      }
      ASSERT_EQ(line.find(std::string(secret.begin(), secret.begin() + 8)), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace quarlo::netcode
