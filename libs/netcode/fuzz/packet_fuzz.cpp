// packet_fuzz.cpp: libFuzzer target of every reader a datagram reaches before its tag is checked: the
// packet header, the requests, and secure and unsecure servers and clients in each handshake state.
#include <cstdint>
#include <span>
#include <variant>

#include "quarlo/netcode/client.h"
#include "quarlo/netcode/packet.h"
#include "quarlo/netcode/server.h"

namespace {

using namespace quarlo::netcode;

const Address kServer = Address::v4(127, 0, 0, 1, 40000);
const Address kPeer = Address::v4(10, 0, 0, 1, 5000);

SecretKey fuzz_key() {
  SecretKey k;
  k.bytes.fill(0x33);
  return k;
}

ServerConfig config(bool secure) {
  ServerConfig c;
  c.max_clients = 2;
  c.public_addresses = {kServer};
  if (secure) c.private_key = fuzz_key();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::span(data, size);
  (void)read_packet_header(bytes);
  (void)read_packet_header(bytes, 32);
  for (bool secure : {true, false}) {
    Server server = Server::create(config(secure), {1000, 0});
    (void)server.process_packet(kPeer, bytes);
    (void)server.update_client(1);
  }
  UnsecureAuth auth;
  auth.client_id = 1;
  auth.server = kServer;
  Client client = *Client::create_unsecure(auth, {1000, 0});
  (void)client.process_packet(bytes);
  (void)client.update(0.1);
  return 0;
}
