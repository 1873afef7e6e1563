// server_session_tests.cpp: the server's side of the connection layer with real client sessions on the
// simulated network: a message sent with a disconnect arrives and the client goes 300 ms later, and a
// client whose user data does not decode gives its slot back at once.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "client_session.h"
#include "quarlo/log/log.h"
#include "quarlo/net/token.h"
#include "server_session.h"
#include "sim_network.h"

namespace quarlo::net_plugin {
namespace {

constexpr double kStep = 0.01;  // seconds per step on both ends
const netcode::Timestamp kNow{1'700'000'000, 0};
const Address kServer = sim_address(1, 0);

struct SimPair {
  std::shared_ptr<SimNetwork> network = std::make_shared<SimNetwork>(9);
  ServerSession server;
  std::vector<std::unique_ptr<ClientSession>> clients;
  std::vector<std::vector<std::vector<uint8_t>>> received;  // per client, the messages in order
  std::vector<ServerEvent> events;                           // the server's, all steps
  double time = 0;

  explicit SimPair(uint32_t max_clients)
      : server(std::make_unique<MemoryLink>(network, kServer, net::LinkConditions{}), max_clients, std::nullopt,
               std::nullopt, kNow) {}

  // A client with the user data as given (the encoded names when none).
  void add_client(uint64_t id, std::optional<netcode::UserData> user_data = std::nullopt) {
    netcode::UnsecureAuth auth;
    auth.client_id = id;
    auth.server = kServer;
    auth.user_data = user_data ? *user_data : net::encode_user_data("user" + std::to_string(id), "");
    auto link = std::make_unique<MemoryLink>(network, sim_address(1, static_cast<uint32_t>(id)), net::LinkConditions{});
    auto made = ClientSession::create(std::move(link), auth, kNow);
    ASSERT_TRUE(made) << made.error();
    clients.push_back(std::move(*made));
    received.emplace_back();
  }
  void step() {
    time += kStep;
    server.update(kStep, events);
    server.send_packets();
    for (size_t i = 0; i < clients.size(); ++i) {
      clients[i]->update(kStep, received[i]);
      clients[i]->send_packets();
    }
  }
  template <class Pred>
  bool run_until(Pred pred, double seconds = 3) {
    for (double end = time + seconds; time < end && !pred();) step();
    return pred();
  }
  template <class T>
  std::optional<T> event_for(uint64_t client) const {
    for (const ServerEvent& e : events)
      if (auto* t = std::get_if<T>(&e); t && t->client == client) return *t;
    return std::nullopt;
  }
};

TEST(ServerSessionRefusal, TheLastMessageArrivesAndTheClientGoes300msLater) {
  SimPair s(4);
  s.add_client(11);
  ASSERT_TRUE(s.run_until([&] { return s.event_for<server_event::Connected>(11).has_value(); }));
  ASSERT_TRUE(s.run_until([&] { return s.clients[0]->status().kind == SessionStatus::Kind::Connected; }));
  const std::vector<uint8_t> last{7, 7, 7};
  s.server.send_and_disconnect(11, last);
  s.server.send_and_disconnect(11, last);  // a second refusal keeps the first deadline
  double sent_at = s.time;
  ASSERT_TRUE(s.run_until([&] { return s.event_for<server_event::Disconnected>(11).has_value(); }));
  double gone_after = s.time - sent_at;
  EXPECT_GE(gone_after, kRefusalGrace - 1e-9);
  EXPECT_LE(gone_after, kRefusalGrace + 3 * kStep);
  EXPECT_EQ(s.received[0], (std::vector<std::vector<uint8_t>>{last, last})) << "both sent before the disconnect";
  EXPECT_TRUE(s.server.netcode_server().client_ids().empty());
  ASSERT_TRUE(s.run_until([&] { return s.clients[0]->status().kind == SessionStatus::Kind::Disconnected; }));
}

TEST(ServerSessionUserData, AClientWhoseNamesDoNotDecodeFreesTheOnlySlot) {
  SimPair s(1);
  log::ScopedCapture capture;
  netcode::UserData junk;
  junk.fill(0xff);
  s.add_client(21, junk);
  ASSERT_TRUE(s.run_until([&] { return s.clients[0]->status().kind == SessionStatus::Kind::Disconnected; }));
  EXPECT_FALSE(s.event_for<server_event::Connected>(21)) << "never reported to the server";
  EXPECT_TRUE(capture.contains("[net] client 21 from " + sim_address(1, 21).to_string() + " refused: "));
  EXPECT_TRUE(s.server.netcode_server().client_ids().empty());
  s.add_client(22);
  ASSERT_TRUE(s.run_until([&] { return s.event_for<server_event::Connected>(22).has_value(); }));
  EXPECT_EQ(s.event_for<server_event::Connected>(22)->user, "user22");
}

}  // namespace
}  // namespace quarlo::net_plugin
