#include "quarlo/netcode/channels.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <set>

#include "sim_pipe.h"

namespace quarlo::netcode {
namespace {

constexpr double kDt = 1.0 / 60;
const Address kClient = Address::v4(10, 0, 0, 1, 1);
const Address kServer = Address::v4(10, 0, 0, 2, 2);

struct Link {
  const char* name;
  double loss, duplicate;
  int max_delay;
};
constexpr Link kLinks[] = {{"clean", 0, 0, 0}, {"lossy_20_duplicating_reordering", 0.2, 0.1, 3}};

// A client connection and a server connection joined by a SimPipe, stepped at 60 Hz.
struct Pair {
  explicit Pair(const Link& link, ConnectionConfig config = {})
      : client(config, Connection::Side::Client), server(config, Connection::Side::Server), budget(config.bytes_per_tick) {
    pipe.loss = link.loss;
    pipe.duplicate = link.duplicate;
    pipe.max_delay = link.max_delay;
    client.set_connected();
  }
  test::SimPipe pipe;
  Connection client, server;
  uint64_t budget;
  uint64_t most_in_a_tick = 0;

  void flush(Connection& from, const Address& at, const Address& to) {
    uint64_t tick = 0;
    for (auto& p : from.get_packets_to_send()) {
      EXPECT_LE(p.size(), 1200u);
      tick += p.size();
      pipe.send(at, to, std::move(p));
    }
    most_in_a_tick = std::max(most_in_a_tick, tick);
  }
  void step() {
    client.update(kDt);
    server.update(kDt);
    for (auto& d : pipe.take(kClient)) ASSERT_TRUE(client.process_packet(d.bytes).ok());
    for (auto& d : pipe.take(kServer)) ASSERT_TRUE(server.process_packet(d.bytes).ok());
    flush(client, kClient, kServer);
    flush(server, kServer, kClient);
    pipe.tick();
  }
  template <class F>
  bool run_until(F done, double seconds) {
    return test::run_until([this] { step(); }, done, seconds, kDt);
  }
};

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

TEST(Channels, OneMebibyteReliableMessageArrivesOnceWithinTheTickBudget) {
  for (const Link& link : kLinks) {
    SCOPED_TRACE(link.name);
    Pair pair(link);
    auto big = random_bytes(1'048'576, 1);
    pair.server.send_message(0, big);
    ASSERT_TRUE(pair.server.is_connected());
    EXPECT_EQ(pair.server.channel_available_memory(0), 0u);
    std::vector<std::vector<uint8_t>> got;
    ASSERT_TRUE(pair.run_until([&] {
      while (auto m = pair.client.receive_message(0)) got.push_back(std::move(*m));
      return !got.empty();
    }, 30.0));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == big);
    // Everything acknowledged in the end: the sender's memory is free again, and nothing more arrives.
    ASSERT_TRUE(pair.run_until([&] { return pair.server.channel_available_memory(0) == 1'048'576; }, 10.0));
    pair.run_until([] { return false; }, 1.0);
    EXPECT_FALSE(pair.client.receive_message(0).has_value());
    EXPECT_LE(pair.most_in_a_tick, 60'000u);
  }
}

TEST(Channels, ReliableMessagesOfMixedSizesArriveInOrderOnce) {
  for (const Link& link : kLinks) {
    SCOPED_TRACE(link.name);
    Pair pair(link);
    std::mt19937 rng(3);
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t i = 0; i < 300; ++i) {
      auto m = random_bytes(std::uniform_int_distribution<size_t>(0, 3000)(rng), i);
      if (m.size() >= 4) std::memcpy(m.data(), &i, 4);
      sent.push_back(m);
      pair.client.send_message(0, m);
    }
    std::vector<std::vector<uint8_t>> got;
    ASSERT_TRUE(pair.run_until([&] {
      while (auto m = pair.server.receive_message(0)) got.push_back(std::move(*m));
      return got.size() >= sent.size();
    }, 30.0));
    pair.run_until([] { return false; }, 1.0);
    while (auto m = pair.server.receive_message(0)) got.push_back(std::move(*m));
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_TRUE(got[i] == sent[i]) << "message " << i;
  }
}

// A sender that keeps its channel full while early messages wait for resends: the receiver's
// out-of-order buffer must stay within what the sender's memory allows.
TEST(Channels, StreamingUnderLossStaysWithinTheReceiversBuffer) {
  Pair pair(kLinks[1]);
  std::vector<uint8_t> message(65'536);
  uint32_t queued = 0, received = 0;
  for (int tick = 0; tick < 600; ++tick) {
    while (pair.server.channel_available_memory(0) >= message.size()) {
      std::memcpy(message.data(), &queued, 4);
      pair.server.send_message(0, message);
      ++queued;
    }
    pair.step();
    ASSERT_TRUE(pair.client.is_connected()) << *pair.client.disconnect_reason();
    while (auto m = pair.client.receive_message(0)) {
      uint32_t n;
      std::memcpy(&n, m->data(), 4);
      ASSERT_EQ(n, received++);
    }
  }
  EXPECT_GT(received, 100u);
}

TEST(Channels, UnreliableMessagesArriveIntactAtMostOnce) {
  for (const Link& link : kLinks) {
    SCOPED_TRACE(link.name);
    Pair pair(link);
    std::map<uint32_t, std::vector<uint8_t>> sent;
    std::set<uint32_t> seen;
    auto read = [&] {
      while (auto m = pair.client.receive_message(1)) {
        uint32_t i;
        std::memcpy(&i, m->data(), 4);
        ASSERT_TRUE(sent.contains(i));
        EXPECT_TRUE(*m == sent[i]) << "message " << i;
        EXPECT_TRUE(seen.insert(i).second) << "message " << i << " twice";
      }
    };
    for (uint32_t i = 0; i < 200; ++i) {
      auto m = random_bytes(i % 2 ? 3000 : 100, i);  // odd ones travel in slices
      std::memcpy(m.data(), &i, 4);
      sent[i] = m;
      pair.server.send_message(1, m);
      pair.step();
      read();
    }
    pair.run_until([&] {
      read();
      return false;
    }, 1.0);
    if (link.loss == 0) {
      EXPECT_EQ(seen.size(), sent.size());
    } else {
      EXPECT_GT(seen.size(), 60u);
      EXPECT_LT(seen.size(), sent.size());
    }
  }
}

// The first byte says whether the packet wants a prompt answer: 0x00 and 0x02 do, nothing else does.
TEST(Channels, OnlyReliableDataBeginsWithZeroOrTwo) {
  struct Case {
    const char* name;
    uint8_t channel;
    size_t size;
    uint8_t want;
  } cases[] = {
      {"reliable_whole", 0, 100, 0x00},
      {"reliable_slice", 0, 5000, 0x02},
      {"unreliable_whole", 1, 100, 0x03},
      {"unreliable_slice", 1, 5000, 0x05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection server({}, Connection::Side::Server), client({}, Connection::Side::Client);
    client.set_connected();
    server.send_message(c.channel, std::vector<uint8_t>(c.size, 7));
    auto packets = server.get_packets_to_send();
    ASSERT_FALSE(packets.empty());
    for (const auto& p : packets) {
      EXPECT_EQ(p[0], c.want);
      ASSERT_TRUE(client.process_packet(p).ok());
    }
    // The answer is acknowledgements only, and those need no answer of their own.
    auto answer = client.get_packets_to_send();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0][0], 0x01);
    ASSERT_TRUE(server.process_packet(answer[0]).ok());
    EXPECT_TRUE(server.get_packets_to_send().empty());
    if (c.channel == 0) {
      EXPECT_EQ(server.channel_available_memory(0), 1'048'576u);  // acknowledged
    }
  }
}

TEST(Channels, ReliableChannelOutOfMemoryDisconnects) {
  Connection server({}, Connection::Side::Server);
  server.send_message(0, std::vector<uint8_t>(1'000'000, 1));
  EXPECT_EQ(server.channel_available_memory(0), 48'576u);
  server.send_message(1, std::vector<uint8_t>(300'000, 1));  // unreliable: dropped, still connected
  EXPECT_TRUE(server.is_connected());
  server.send_message(0, std::vector<uint8_t>(48'577, 1));
  EXPECT_TRUE(server.is_disconnected());
  EXPECT_NE(server.disconnect_reason()->find("out of memory"), std::string::npos);
  EXPECT_TRUE(server.get_packets_to_send().empty());
}

TEST(Channels, MalformedPacketsDisconnectThePeer) {
  // kind, sequence 0, ack 0, mask count 0, then the body.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"truncated_header", {0x00, 0x00}},
      {"unknown_kind", {0x04, 0x00, 0x00, 0x00}},
      {"mask_too_long", {0x01, 0x00, 0x00, 33}},
      {"acknowledges_unsent", {0x01, 0x00, 0x05, 0x00}},
      {"unknown_channel", {0x00, 0x00, 0x00, 0x00, 9, 0x00, 0x01, 0xaa}},
      {"reliable_in_unreliable_packet", {0x03, 0x00, 0x00, 0x00, 0, 0x01, 0xaa}},
      {"entry_past_the_end", {0x00, 0x00, 0x00, 0x00, 0, 0x00, 0x05, 0xaa}},
      {"slice_index_past_count", {0x02, 0x00, 0x00, 0x00, 0, 0x00, 0x03, 0x02, 0xaa}},
      {"slice_count_one", {0x02, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x01, 0xaa}},
      {"short_inner_slice", {0x02, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0x02, 0xaa}},
      {"unreliable_slice_count_too_big", {0x05, 0x00, 0x00, 0x00, 1, 0x00, 0x00, 0xff, 0x7f, 0xaa}},
      {"overlong_varint", {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection server({}, Connection::Side::Server);
    auto r = server.process_packet(c.bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(server.is_disconnected());
    EXPECT_NE(server.disconnect_reason()->find("malformed channel packet"), std::string::npos);
  }
}

TEST(Channels, NetworkInfoFollowsTheLink) {
  for (const Link& link : kLinks) {
    SCOPED_TRACE(link.name);
    Pair pair(link);
    for (int i = 0; i < 240; ++i) {
      pair.client.send_message(0, std::vector<uint8_t>(200, 1));
      pair.server.send_message(1, std::vector<uint8_t>(200, 2));
      pair.step();
      while (pair.client.receive_message(1)) {
      }
      while (pair.server.receive_message(0)) {
      }
    }
    NetworkInfo info = pair.client.network_info();
    EXPECT_GT(info.rtt, 0);
    EXPECT_LT(info.rtt, 0.2);
    EXPECT_GT(info.bytes_sent_per_second, 200 * 60 * 0.9);
    EXPECT_GT(info.bytes_received_per_second, 200 * 60 * 0.5);
    if (link.loss == 0) {
      EXPECT_LT(info.packet_loss, 0.01);
    } else {
      EXPECT_GT(info.packet_loss, 0.05);
      EXPECT_LT(info.packet_loss, 0.5);
    }
  }
}

TEST(ChannelServer, DisconnectionsAndEvents) {
  ChannelServer server({});
  server.add_connection(3);
  server.add_connection(1);
  server.add_connection(2);
  EXPECT_EQ(server.clients_id(), (std::vector<uint64_t>{1, 2, 3}));
  server.disconnect(2);
  EXPECT_EQ(server.clients_id(), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(server.disconnections_id(), std::vector<uint64_t>{2});
  EXPECT_FALSE(server.get_event().has_value());
  server.remove_connection(2);
  auto event = server.get_event();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->client_id, 2u);
  EXPECT_EQ(event->reason, "disconnected by the server");
  server.remove_connection(1);  // a connected one leaves no event: the transport reported it
  EXPECT_FALSE(server.get_event().has_value());
  EXPECT_FALSE(server.process_packet_from(std::vector<uint8_t>{0x01, 0, 0, 0}, 1).ok());
  EXPECT_FALSE(server.get_packets_to_send(1).ok());
  EXPECT_FALSE(server.network_info(1).has_value());
  EXPECT_EQ(server.channel_available_memory(3, 0), 1'048'576u);
  EXPECT_EQ(server.channel_available_memory(3, 1), 262'144u);
}

}  // namespace
}  // namespace quarlo::netcode
