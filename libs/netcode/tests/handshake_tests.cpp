#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>

#include "quarlo/log/log.h"
#include "quarlo/netcode/packet.h"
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

// Joins a server turns away: the client ends unanswered (or denied, when full), and the server says
// why at info, once a second for the address, naming neither the token's bytes nor a key.
TEST(Handshake, RefusedJoinsAreLoggedWithTheirReason) {
  ServerConfig other_public_address = test::test_server_config(true);
  other_public_address.public_addresses = {Address::v4(10, 9, 9, 9, 1)};
  ServerConfig other_protocol = test::test_server_config(true);
  other_protocol.protocol_id = 77;
  const ConnectToken token = test::test_token(6);
  ConnectToken tampered = token;
  tampered.sealed_private[100] ^= 1;
  TokenRequest forged;
  forged.create_timestamp = 1000;
  forged.client_id = 6;
  forged.server_addresses = {test::kServerAddress};
  const std::string no_open =
      "its connect token cannot be used: its private part does not open with the server key (forged, tampered with, "
      "or sealed under another key)";
  const std::string id_taken = "its client id is already connected from another address";
  // Connects one client first (on port 5005) and gives the index of the client to refuse (port 5006).
  auto after = [](std::function<size_t(World&)> first, std::function<size_t(World&)> second) {
    return [first, second](World& w) {
      size_t i = first(w);
      EXPECT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected(); }, 2.0));
      return second(w);
    };
  };
  // The same, with the first client gone again before the second comes.
  auto after_leaving = [](std::function<size_t(World&)> first, std::function<size_t(World&)> second) {
    return [first, second](World& w) {
      size_t i = first(w);
      EXPECT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected(); }, 2.0));
      for (const Datagram& d : w.peers[i].client.disconnect()) w.pipe.send(w.peers[i].address, d.to, d.bytes);
      EXPECT_TRUE(w.run_until([&] { return w.server.client_ids().empty(); }, 1.0));
      return second(w);
    };
  };
  struct Case {
    const char* name;
    ServerConfig config;
    std::function<size_t(World&)> add;
    std::string reason;
    DisconnectReason ends = DisconnectReason::ConnectionRequestTimedOut;
    Timestamp server_start{1000, 0};
  } cases[] = {
      {"no_token", test::test_server_config(true), [](World& w) { return w.add_unsecure(6, 5006); },
       "it has no connect token, and this host admits only connect token holders"},
      {"token_at_unsecure_server", test::test_server_config(false), [&](World& w) { return w.add_secure(token, 5006); },
       "it sent a connect token, but this host is unsecure (join it by address)"},
      {"token_naming_another_server", other_public_address, [&](World& w) { return w.add_secure(token, 5006); },
       "its connect token names other server addresses than this host's"},
      {"token_sealed_under_another_key", test::test_server_config(true),
       [&](World& w) { return w.add_secure(*read_connect_token(*write_connect_token(forged, random_key())), 5006); },
       no_open},
      {"tampered_token", test::test_server_config(true), [&](World& w) { return w.add_secure(tampered, 5006); },
       no_open},
      {"expired_token", test::test_server_config(true), [&](World& w) { return w.add_secure(token, 5006); },
       "its connect token has expired", DisconnectReason::ConnectionRequestTimedOut, {2000, 0}},
      {"another_protocol", other_protocol, [&](World& w) { return w.add_secure(token, 5006); },
       "not a connection request of this game's protocol"},
      {"token_reused_from_a_second_address", test::test_server_config(true),
       after([&](World& w) { return w.add_secure(token, 5005); }, [&](World& w) { return w.add_secure(token, 5006); }),
       "its connect token was used from another address"},
      {"token_reused_from_a_second_address_after_its_holder_left", test::test_server_config(true),
       after_leaving([&](World& w) { return w.add_secure(token, 5005); },
                     [&](World& w) { return w.add_secure(token, 5006); }),
       "its connect token was used from another address"},
      {"client_id_taken_secure", test::test_server_config(true),
       after([](World& w) { return w.add_secure(test::test_token(6, 1), 5005); },
             [&](World& w) { return w.add_secure(token, 5006); }),
       id_taken},
      {"client_id_taken_unsecure", test::test_server_config(false),
       after([](World& w) { return w.add_unsecure(6, 5005); }, [](World& w) { return w.add_unsecure(6, 5006); }),
       id_taken},
      {"full", test::test_server_config(true, 1),
       after([](World& w) { return w.add_secure(test::test_token(5), 5005); },
             [&](World& w) { return w.add_secure(token, 5006); }),
       "the host is full", DisconnectReason::ConnectionDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture capture;
    World w(c.config, c.server_start);
    size_t i = c.add(w);
    size_t connected = w.connected.size();
    ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.disconnect_reason().has_value(); }, 10.0));
    EXPECT_EQ(*w.peers[i].client.disconnect_reason(), c.ends);
    EXPECT_EQ(w.connected.size(), connected);
    const std::string want = "[net] refused a join from 10.0.0.1:5006: " + c.reason;
    size_t lines = 0;
    for (const std::string& line : capture.lines()) {
      if (line.find("refused a join") == std::string::npos) continue;
      ++lines;
      EXPECT_NE(line.find(" INFO "), std::string::npos) << line;
      EXPECT_TRUE(line.ends_with("] " + want)) << line;
    }
    EXPECT_GE(lines, 1u);
    EXPECT_EQ(w.server.pending_handshakes(), 0u);
  }
}

// A token stays bound to the address that first connected with it, not to a connection: its holder may
// come back from that address after leaving, and a request replayed from elsewhere before the holder
// connected binds nothing (RequestFloodStaysBounded).
TEST(Handshake, ATokensFirstAddressMayJoinWithItAgain) {
  World w(test::test_server_config(true));
  const ConnectToken token = test::test_token(8);
  size_t i = w.add_secure(token, 5008);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected() && !w.server.client_ids().empty(); }, 2.0));
    for (const Datagram& d : w.peers[i].client.disconnect()) w.pipe.send(w.peers[i].address, d.to, d.bytes);
    ASSERT_TRUE(w.run_until([&] { return w.server.client_ids().empty(); }, 1.0));
    w.peers[i].client = *Client::create_secure(token, {1000, 0});
  }
  EXPECT_EQ(w.connected.size(), 2u);
}

// One line per address and reason a second of the server's clock, however often the request comes.
TEST(Handshake, RefusalLinesAreRateLimitedPerAddressAndReason) {
  log::ScopedCapture capture;
  World w(test::test_server_config(true), {2000, 0});  // every token of the test, issued at 1000, has expired
  std::vector<uint8_t> no_token = w.peers[w.add_unsecure(6, 5006)].client.update(test::kDt)->bytes;
  std::vector<uint8_t> bad_token = w.peers[w.add_secure(test::test_token(7), 5007)].client.update(test::kDt)->bytes;
  const Address a = Address::v4(10, 0, 0, 1, 5006), b = Address::v4(10, 0, 0, 2, 5006);
  for (int i = 0; i < 12; ++i) {  // 3 s, a request every 0.25 s
    (void)w.server.process_packet(a, no_token);
    (void)w.server.process_packet(a, bad_token);
    (void)w.server.process_packet(b, no_token);
    w.server.update(0.25);
  }
  std::map<std::string, int> count;
  for (const std::string& m : capture.messages()) ++count[m];
  const std::string none = ": it has no connect token, and this host admits only connect token holders";
  EXPECT_EQ(count["[net] refused a join from 10.0.0.1:5006" + none], 3);
  EXPECT_EQ(count["[net] refused a join from 10.0.0.2:5006" + none], 3);
  EXPECT_EQ(count["[net] refused a join from 10.0.0.1:5006: its connect token has expired"], 3);
}

// A sender rotating its source ports is one address; all addresses together get ten lines in any
// second, and the lines held back past that are counted in one line ten seconds on.
TEST(Handshake, RefusalLinesAreCappedAcrossAddressesAndTheRestCounted) {
  log::ScopedCapture capture;
  World w(test::test_server_config(true));
  const std::vector<uint8_t> no_token{kUnsecureRequestPrefix};
  auto flood = [&](uint32_t first, uint32_t count) {  // one request from each of `count` addresses
    for (uint32_t n = first; n < first + count; ++n)
      (void)w.server.process_packet(Address::v4(172, 16, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 9),
                                    no_token);
  };
  auto lines = [&] {
    size_t refused = 0;
    for (const std::string& m : capture.messages()) refused += m.starts_with("[net] refused a join from ");
    return refused;
  };
  for (uint16_t port = 1000; port < 4000; ++port) (void)w.server.process_packet(Address::v4(10, 0, 0, 9, port), no_token);
  EXPECT_EQ(lines(), 1u);
  flood(0, 5000);  // 9 more lines in this second; 4,991 held back
  EXPECT_EQ(lines(), 10u);
  w.server.update(0.5);
  flood(5000, 100);  // still within the second of the first ten: 100 more held back
  EXPECT_EQ(lines(), 10u);
  w.server.update(0.5);
  flood(5100, 100);  // a second on: ten lines, 90 held back
  EXPECT_EQ(lines(), 20u);
  for (int i = 0; i < 35; ++i) w.server.update(0.25);  // 9.75 s after the first line held back
  EXPECT_FALSE(capture.contains("[net] 5181 refusal lines left out in the last 10 s"));
  w.server.update(0.25);
  EXPECT_TRUE(capture.contains("[net] 5181 refusal lines left out in the last 10 s"));
  for (int i = 0; i < 80; ++i) w.server.update(0.25);  // nothing more held back: no more counts
  size_t counts = 0;
  for (const std::string& m : capture.messages()) counts += m.ends_with("refusal lines left out in the last 10 s");
  EXPECT_EQ(counts, 1u);
  EXPECT_EQ(capture.messages().size(), 21u);
}

// The token names the test server second: the client falls through to it after the first times out.
TEST(Handshake, TriesTheTokensNextAddress) {
  World w(test::test_server_config(true));
  size_t i = w.add_secure(test::test_token(7, 1, 60, {Address::v4(10, 9, 9, 9, 1), test::kServerAddress}), 5007);
  ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected(); }, 3.0));
  EXPECT_EQ(w.peers[i].client.server_address(), test::kServerAddress);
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
