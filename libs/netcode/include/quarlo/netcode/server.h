// server.h: the accepting side: requests, challenges, slots, keep-alives, timeouts and sealed payloads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/netcode/address.h"
#include "quarlo/netcode/connect_token.h"
#include "quarlo/netcode/protocol.h"

namespace quarlo::netcode {

struct ServerConfig {
  uint32_t max_clients = 64;              // clamped to 1..1024
  uint64_t protocol_id = kProtocolId;
  std::vector<Address> public_addresses;  // a secure token must name one of them
  std::optional<SecretKey> private_key;   // present: secure (tokens only); absent: unsecure joins only
};

// Join requests a server dropped before they made a pending handshake, by why.
struct JoinDrops {
  uint64_t too_often = 0;    // their address asked faster than a client does
  uint64_t key_joining = 0;  // their token (unsecure: client id) was already joining from another address
  uint64_t no_room = 0;      // every pending handshake they could have pushed out was young
  uint64_t total() const { return too_often + key_joining + no_room; }
};

// What one call produced. Spans point into the server and stay valid until its next call.
namespace server_result {
struct None {};
struct SendPacket {
  Datagram packet;
};
struct Payload {
  uint64_t client_id = 0;
  std::span<const uint8_t> bytes;
};
struct Connected {
  uint64_t client_id = 0;
  Address address;
  UserData user_data{};
  Datagram response;  // the first keep-alive: send it
};
struct Disconnected {
  uint64_t client_id = 0;
  Address address;
  std::vector<Datagram> packets;  // the redundant disconnect packets, empty after a timeout
};
}  // namespace server_result
using ServerResult = std::variant<server_result::None, server_result::SendPacket, server_result::Payload,
                                  server_result::Connected, server_result::Disconnected>;

class Server {
 public:
  static Server create(ServerConfig config, Timestamp now);
  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();

  void update(double dt);  // the session clock; per-client work is update_client
  // One datagram from `from`. Malformed, unexpected, replayed or unopenable packets give None.
  ServerResult process_packet(const Address& from, std::span<const uint8_t> bytes);
  // Keep-alive due or timeout for one connected client.
  ServerResult update_client(uint64_t client_id);
  ServerResult disconnect(uint64_t client_id);
  // Whether a line about turning this sender away is to be written now: the server's own refusals and
  // its owner's share one limit (per IP address and reason, ten lines a second in all).
  bool refusal_line_due(const Address& from, std::string_view reason);
  [[nodiscard]] Result<Datagram> generate_payload_packet(uint64_t client_id, std::span<const uint8_t> payload);

  std::vector<uint64_t> client_ids() const;  // connected clients, ascending
  bool is_connected(uint64_t client_id) const;
  std::optional<Address> client_address(uint64_t client_id) const;
  uint32_t max_clients() const;
  bool is_secure() const;
  size_t pending_handshakes() const;  // bounded by 4 x max clients
  JoinDrops join_drops() const;       // since creation

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarlo::netcode
