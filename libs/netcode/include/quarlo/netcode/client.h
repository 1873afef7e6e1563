// client.h: the joining side of a connection: handshake, keep-alives, timeouts and sealed payloads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/netcode/address.h"
#include "quarlo/netcode/connect_token.h"
#include "quarlo/netcode/protocol.h"

namespace quarlo::netcode {

// Why a client left or never arrived; reason_name gives the names sessions report.
enum class DisconnectReason : uint8_t {
  ConnectTokenExpired,
  ConnectionTimedOut,
  ConnectionResponseTimedOut,
  ConnectionRequestTimedOut,
  ConnectionDenied,
  DisconnectedByClient,
  DisconnectedByServer,
};
std::string_view reason_name(DisconnectReason reason);

// A join without a token: the client says who it is and both ends agree keys by X25519 exchange.
// Nothing is authenticated: anyone who reaches the server can join under any id and name.
struct UnsecureAuth {
  uint64_t protocol_id = kProtocolId;
  uint64_t client_id = 0;
  Address server;
  UserData user_data{};
};

class Client {
 public:
  enum class State : uint8_t { SendingRequest, SendingResponse, Connected, Disconnected };

  // Refuses a token of another protocol id, or one that has expired at `now`.
  [[nodiscard]] static Result<Client> create_secure(const ConnectToken& token, Timestamp now,
                                                    uint64_t protocol_id = kProtocolId);
  [[nodiscard]] static Result<Client> create_unsecure(const UnsecureAuth& auth, Timestamp now);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // One datagram from the server address: the payload it carries once connected (valid until the next
  // call), or none for handshake packets, keep-alives and anything dropped.
  std::optional<std::span<const uint8_t>> process_packet(std::span<const uint8_t> bytes);
  // Advances by dt seconds: timeouts, then the request, response or keep-alive due now, if any.
  std::optional<Datagram> update(double dt);
  // Seals a channel packet (1..1200 bytes) for the server; only while connected.
  [[nodiscard]] Result<Datagram> generate_payload_packet(std::span<const uint8_t> payload);
  // Leaves: the redundant disconnect packets when connected (else none); the reason turns
  // DisconnectedByClient. Does nothing once disconnected.
  std::vector<Datagram> disconnect();

  State state() const;
  bool is_connected() const { return state() == State::Connected; }
  std::optional<DisconnectReason> disconnect_reason() const;
  const Address& server_address() const;  // the address now being tried
  uint32_t client_index() const;          // the server's slot for this client once connected

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarlo::netcode
