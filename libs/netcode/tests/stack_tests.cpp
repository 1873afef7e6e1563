#include <gtest/gtest.h>

#include <random>

#include "quarlo/netcode/channels.h"
#include "world.h"

namespace quarlo::netcode {
namespace {

using test::World;

// Connection layer and channel layer together, wired the way the sessions wire them: payloads of the
// connection go to the channels, channel packets go out sealed as payloads.
struct Stack {
  explicit Stack(bool secure) : world(test::test_server_config(secure)), channels(ConnectionConfig{}) {}

  World world;
  ChannelServer channels;
  std::optional<Connection> client_channels;
  size_t seen_connected = 0;

  void step() {
    World& w = world;
    w.step();
    for (; seen_connected < w.connected.size(); ++seen_connected) channels.add_connection(w.connected[seen_connected].client_id);
    for (auto& [id, bytes] : w.payloads) ASSERT_TRUE(channels.process_packet_from(bytes, id).ok());
    w.payloads.clear();
    for (const auto& d : w.disconnected) channels.remove_connection(d.client_id);
    World::Peer& peer = w.peers[0];
    if (peer.client.is_connected()) client_channels->set_connected();
    for (auto& bytes : peer.payloads) ASSERT_TRUE(client_channels->process_packet(bytes).ok());
    peer.payloads.clear();
    client_channels->update(test::kDt);
    channels.update(test::kDt);
    for (auto& p : client_channels->get_packets_to_send()) {
      auto d = peer.client.generate_payload_packet(p);
      ASSERT_TRUE(d.ok()) << d.error();
      w.pipe.send(peer.address, d->to, std::move(d->bytes));
    }
    for (uint64_t id : channels.clients_id()) {
      auto packets = channels.get_packets_to_send(id);
      ASSERT_TRUE(packets.ok());
      for (auto& p : *packets) {
        auto d = w.server.generate_payload_packet(id, p);
        ASSERT_TRUE(d.ok()) << d.error();
        w.pipe.send(test::kServerAddress, d->to, std::move(d->bytes));
      }
    }
  }
};

TEST(Stack, CarriesAMebibyteEachWayUnderLossAndReordering) {
  for (bool secure : {true, false}) {
    SCOPED_TRACE(secure ? "secure" : "unsecure");
    Stack s(secure);
    s.world.pipe.loss = 0.2;
    s.world.pipe.duplicate = 0.1;
    s.world.pipe.max_delay = 3;
    if (secure) s.world.add_secure(test::test_token(21), 6000);
    else s.world.add_unsecure(21, 6000);
    s.client_channels.emplace(ConnectionConfig{}, Connection::Side::Client);
    for (int i = 0; i < 300 && !(s.channels.is_connected(21) && s.client_channels->is_connected()); ++i) s.step();
    ASSERT_TRUE(s.channels.is_connected(21) && s.client_channels->is_connected());

    std::mt19937 rng(9);
    std::vector<uint8_t> down(1'048'576), up(1'048'576);
    for (auto& b : down) b = static_cast<uint8_t>(rng());
    for (auto& b : up) b = static_cast<uint8_t>(rng());
    s.channels.send_message(21, 0, down);
    ASSERT_TRUE(s.client_channels->is_connected());
    s.client_channels->send_message(0, up);
    std::vector<std::vector<uint8_t>> got_down, got_up;
    for (int i = 0; i < 3000 && (got_down.empty() || got_up.empty()); ++i) {
      s.step();
      while (auto m = s.client_channels->receive_message(0)) got_down.push_back(std::move(*m));
      while (auto m = s.channels.receive_message(21, 0)) got_up.push_back(std::move(*m));
    }
    ASSERT_EQ(got_down.size(), 1u);
    ASSERT_EQ(got_up.size(), 1u);
    EXPECT_TRUE(got_down[0] == down);
    EXPECT_TRUE(got_up[0] == up);
    EXPECT_TRUE(s.world.disconnected.empty());
    EXPECT_GT(s.channels.network_info(21)->rtt, 0);
  }
}

}  // namespace
}  // namespace quarlo::netcode
