// admission_tests.cpp: which join requests may hold a pending handshake while others flood the server:
// a young handshake outlives newer requests, one token has one handshake, an address asking faster
// than a client is not heard, one IP address holds at most half the table, and the drops are said
// within the refusal limits and counted every ten seconds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <variant>

#include "quarlo/log/log.h"
#include "world.h"

namespace quarlo::netcode {
namespace {

using test::World;

std::vector<uint8_t> first_request(Client client) { return client.update(test::kDt)->bytes; }

std::vector<uint8_t> unsecure_request(uint64_t client_id) {
  UnsecureAuth auth;
  auth.client_id = client_id;
  auth.server = test::kServerAddress;
  return first_request(*Client::create_unsecure(auth, {1000, 0}));
}

std::vector<uint8_t> secure_request(const ConnectToken& token) {
  return first_request(*Client::create_secure(token, {1000, 0}));
}

// Address n of a flood from many hosts, one port each.
Address host(uint32_t n) { return Address::v4(172, 16, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 9); }

bool challenged(const ServerResult& r) { return std::holds_alternative<server_result::SendPacket>(r); }

// A client has its challenge; before its response arrives, a thousand hosts ask to join (each with a
// token or client id of its own). The table fills and the rest are dropped, but the client's
// handshake, still young, is not pushed out: it connects. A second later the flood's handshakes are
// old, and newer requests take their places until all are young again.
TEST(Admission, AYoungHandshakeOutlivesANewerFlood) {
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    World w(test::test_server_config(secure, 8));
    size_t i = secure ? w.add_secure(test::test_token(1), 5001) : w.add_unsecure(1, 5001);
    Client& client = w.peers[i].client;
    bool hold = true;  // the client's responses are lost until the flood has come
    w.pipe.drop_if = [&](const test::InFlight& d) { return hold && d.to == test::kServerAddress && (d.bytes[0] & 0x0f) == 3; };
    ASSERT_TRUE(w.run_until([&] { return client.state() == Client::State::SendingResponse; }, 1.0));
    std::vector<std::vector<uint8_t>> requests;
    for (uint32_t n = 0; n < 1000; ++n)
      requests.push_back(secure ? secure_request(test::test_token(100 + n)) : unsecure_request(100 + n));
    for (uint32_t n = 0; n < 1000; ++n) (void)w.server.process_packet(host(n), requests[n]);
    EXPECT_EQ(w.server.pending_handshakes(), 32u);
    EXPECT_EQ(w.server.join_drops().no_room, 1000u - 31);
    hold = false;
    ASSERT_TRUE(w.run_until([&] { return client.is_connected() && !w.connected.empty(); }, 1.0));
    EXPECT_EQ(w.connected[0].client_id, 1u);

    w.run_until([] { return false; }, 1.0);  // the flood's 31 handshakes are old now, and one place is free
    for (uint32_t n = 900; n < 932; ++n) EXPECT_TRUE(challenged(w.server.process_packet(host(n), requests[n])));
    EXPECT_FALSE(challenged(w.server.process_packet(host(932), requests[932])));  // all 32 are young again
    EXPECT_EQ(w.server.pending_handshakes(), 32u);
    EXPECT_EQ(w.server.join_drops().no_room, 1000u - 31 + 1);
  }
}

// A token copied from its holder's request and sent from a hundred hosts has one handshake; the others
// are dropped while it is young. The holder itself gets in once that handshake is a second old, or
// at once when its address keeps asking faster than a client does.
TEST(Admission, OneTokenHasOneHandshake) {
  for (bool keeps_asking : {false, true}) {
    SCOPED_TRACE(keeps_asking ? "the copy keeps asking" : "the copy asks once");
    World w(test::test_server_config(true, 8));
    const ConnectToken token = test::test_token(7);
    const std::vector<uint8_t> copy = secure_request(token);
    for (uint32_t n = 0; n < 100; ++n) (void)w.server.process_packet(host(n), copy);
    EXPECT_EQ(w.server.pending_handshakes(), 1u);
    EXPECT_EQ(w.server.join_drops().key_joining, 99u);
    size_t holder = w.add_secure(token, 5007);
    size_t other = w.add_secure(test::test_token(8), 5008);  // another token is never held up
    ASSERT_TRUE(w.run_until([&] { return w.peers[other].client.is_connected(); }, 0.2));
    double start = w.time;
    ASSERT_TRUE(w.run_until([&] {
      if (keeps_asking) (void)w.server.process_packet(host(0), copy);  // 60 a second
      return w.peers[holder].client.is_connected();
    }, 2.0));
    EXPECT_EQ(w.time - start >= 0.9, !keeps_asking) << w.time - start;
    EXPECT_EQ(w.connected.size(), 2u);
  }
}

// Requests from one address (IP and port), at a steady rate for three seconds and then not at all for
// one: a client's ten a second are all answered; fifty a second are heard for a burst and then not at
// all, and heard again once the sender has been quiet for a second. Another port of the same IP
// asking as a client does is answered throughout.
TEST(Admission, AnAddressAskingFasterThanAClientIsNotHeard) {
  const Address flooder = Address::v4(10, 0, 0, 9, 4000), neighbour = Address::v4(10, 0, 0, 9, 4001);
  struct Case {
    int per_second;
    int answered_least, answered_most;  // of the 3 s of requests
  } cases[] = {{10, 30, 30}, {50, 11, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.per_second);
    Server server = Server::create(test::test_server_config(false, 8), {1000, 0});
    const std::vector<uint8_t> request = unsecure_request(9), neighbours = unsecure_request(10);
    int answered = 0, neighbour_answered = 0;
    for (int tick = 0; tick < 3 * 60; ++tick) {  // 60 updates a second
      for (int k = (tick + 1) * c.per_second / 60 - tick * c.per_second / 60; k > 0; --k)
        answered += challenged(server.process_packet(flooder, request));
      if (tick % 6 == 0) neighbour_answered += challenged(server.process_packet(neighbour, neighbours));
      server.update(test::kDt);
    }
    EXPECT_GE(answered, c.answered_least);
    EXPECT_LE(answered, c.answered_most);
    EXPECT_EQ(neighbour_answered, 30);
    EXPECT_EQ(server.join_drops().too_often, static_cast<uint64_t>(3 * c.per_second - answered));
    for (int tick = 0; tick < 60; ++tick) server.update(test::kDt);
    EXPECT_TRUE(challenged(server.process_packet(flooder, request)));
  }
}

// A hundred ports of one IP address hold half the table; the other half is for everybody else, and
// a client from another address joins at once.
TEST(Admission, OneIpAddressHoldsAtMostHalfTheHandshakes) {
  World w(test::test_server_config(false, 8));
  for (uint16_t port = 0; port < 100; ++port)
    (void)w.server.process_packet(Address::v4(10, 0, 0, 9, static_cast<uint16_t>(3000 + port)),
                                  unsecure_request(100 + port));
  EXPECT_EQ(w.server.pending_handshakes(), 16u);
  EXPECT_EQ(w.server.join_drops().no_room, 84u);
  size_t i = w.add_unsecure(1, 5001);
  ASSERT_TRUE(w.run_until([&] { return w.peers[i].client.is_connected(); }, 0.2));
  for (uint32_t n = 0; n < 15; ++n) EXPECT_TRUE(challenged(w.server.process_packet(host(n), unsecure_request(300 + n))));
  EXPECT_EQ(w.server.pending_handshakes(), 31u);
}

// Five thousand requests a second from a hundred ports of one address for three seconds: one line a
// second for each reason the address was turned away, and ten seconds after the first drop one line
// with the counts.
TEST(Admission, DropsAreSaidWithinTheRefusalLimitsAndCountedEveryTenSeconds) {
  log::ScopedCapture capture;
  Server server = Server::create(test::test_server_config(true, 8), {1000, 0});
  const std::vector<uint8_t> copy = secure_request(test::test_token(7));
  for (int tick = 0; tick < 12 * 60; ++tick) {
    for (int k = 0; tick < 3 * 60 && k < 5000 / 60; ++k) {
      uint16_t port = static_cast<uint16_t>(3000 + (tick * (5000 / 60) + k) % 100);
      (void)server.process_packet(Address::v4(10, 0, 0, 9, port), copy);
    }
    server.update(test::kDt);
  }
  const JoinDrops drops = server.join_drops();
  EXPECT_GT(drops.too_often, 3u * 60 * (5000 / 60) - 100 * 15);  // no port was heard more than a burst
  EXPECT_GT(drops.key_joining, 0u);
  EXPECT_EQ(drops.no_room, 0u);
  std::map<std::string, int> lines;
  for (const std::string& m : capture.messages()) ++lines[m.substr(0, m.find(':')) + m.substr(m.rfind(':'))];
  EXPECT_EQ(lines["[net] refused a join from 10.0.0.9: it asks to join more often than a client does"], 3);
  EXPECT_EQ(lines["[net] refused a join from 10.0.0.9: its connect token is already joining from another address"], 1);
  EXPECT_EQ(capture.messages().back(),
            fmt::format("[net] {} join requests dropped in the last 10 s: {} from addresses asking too often, {} for a "
                        "token already joining from another address, 0 while every handshake was young",
                        drops.total(), drops.too_often, drops.key_joining));
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace quarlo::netcode
