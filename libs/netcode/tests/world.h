// world.h: one server and its clients over a SimPipe on a fixed 60 Hz clock, for the handshake tests.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "quarlo/netcode/client.h"
#include "quarlo/netcode/server.h"
#include "sim_pipe.h"

namespace quarlo::netcode::test {

inline constexpr double kDt = 1.0 / 60;
inline const Address kServerAddress = Address::v4(127, 0, 0, 1, 40000);
inline const SecretKey kTestServerKey = [] {
  SecretKey k;
  k.bytes.fill(0x3c);
  return k;
}();

// A token for `client_id` naming the test server, issued at time 1000.
inline ConnectToken test_token(uint64_t client_id, int32_t timeout = 5, uint64_t expire_seconds = 60,
                               std::vector<Address> servers = {kServerAddress}) {
  TokenRequest r;
  r.create_timestamp = 1000;
  r.expire_seconds = expire_seconds;
  r.client_id = client_id;
  r.timeout_seconds = timeout;
  r.server_addresses = std::move(servers);
  r.user_data[0] = static_cast<uint8_t>('a' + client_id % 26);
  return *read_connect_token(*write_connect_token(r, kTestServerKey));
}

inline ServerConfig test_server_config(bool secure, uint32_t max_clients = 4) {
  ServerConfig config;
  config.max_clients = max_clients;
  config.public_addresses = {kServerAddress};
  if (secure) config.private_key = kTestServerKey;
  return config;
}

struct World {
  struct Peer {
    Address address;
    Client client;
    std::vector<std::vector<uint8_t>> payloads;
  };

  // The clients start at unix time 1000; the server at `server_start`.
  explicit World(ServerConfig config, Timestamp server_start = {1000, 0})
      : server(Server::create(std::move(config), server_start)) {}

  SimPipe pipe;
  Server server;
  std::vector<Peer> peers;
  std::vector<server_result::Connected> connected;
  std::vector<server_result::Disconnected> disconnected;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> payloads;  // client id, bytes
  bool answer_larger_than_request = false;
  double time = 0;

  size_t add_secure(const ConnectToken& token, uint16_t port) {
    peers.push_back({Address::v4(10, 0, 0, 1, port), *Client::create_secure(token, {1000, 0}), {}});
    return peers.size() - 1;
  }
  size_t add_unsecure(uint64_t client_id, uint16_t port) {
    UnsecureAuth auth;
    auth.client_id = client_id;
    auth.server = kServerAddress;
    auth.user_data[0] = static_cast<uint8_t>('a' + client_id % 26);
    peers.push_back({Address::v4(10, 0, 0, 1, port), *Client::create_unsecure(auth, {1000, 0}), {}});
    return peers.size() - 1;
  }

  void handle(ServerResult result, size_t request_bytes) {
    auto send = [&](const Datagram& d) {
      if (d.bytes.size() > request_bytes) answer_larger_than_request = true;
      pipe.send(kServerAddress, d.to, d.bytes);
    };
    if (auto* p = std::get_if<server_result::SendPacket>(&result)) send(p->packet);
    if (auto* c = std::get_if<server_result::Connected>(&result)) {
      send(c->response);
      connected.push_back(*c);
    }
    if (auto* d = std::get_if<server_result::Disconnected>(&result)) {
      for (const Datagram& packet : d->packets) pipe.send(kServerAddress, packet.to, packet.bytes);
      disconnected.push_back(*d);
    }
    if (auto* p = std::get_if<server_result::Payload>(&result))
      payloads.emplace_back(p->client_id, std::vector<uint8_t>(p->bytes.begin(), p->bytes.end()));
  }

  void step() {
    time += kDt;
    for (Peer& peer : peers) {
      for (InFlight& d : pipe.take(peer.address))
        if (auto payload = peer.client.process_packet(d.bytes)) peer.payloads.emplace_back(payload->begin(), payload->end());
      if (auto out = peer.client.update(kDt)) pipe.send(peer.address, out->to, std::move(out->bytes));
    }
    server.update(kDt);
    for (InFlight& d : pipe.take(kServerAddress)) handle(server.process_packet(d.from, d.bytes), d.bytes.size());
    for (uint64_t id : server.client_ids()) handle(server.update_client(id), SIZE_MAX);
    pipe.tick();
  }

  // Steps until `done` or `seconds` of session time pass; true when done.
  template <class F>
  bool run_until(F done, double seconds) {
    return test::run_until([this] { step(); }, done, seconds, kDt);
  }
};

}  // namespace quarlo::netcode::test
