// connect_token.h: the 2048-byte connect token an issuer hands a client, its reader, and a writer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quarlo/core/result.h"
#include "quarlo/netcode/address.h"
#include "quarlo/netcode/protocol.h"
#include "quarlo/netcode/secret_key.h"

namespace quarlo::netcode {

using UserData = std::array<uint8_t, kUserDataBytes>;

// The public part, as the client reads it. The sealed private part travels unopened to the server.
struct ConnectToken {
  uint64_t protocol_id = 0;
  uint64_t create_timestamp = 0;  // unix seconds
  uint64_t expire_timestamp = 0;  // unix seconds
  std::array<uint8_t, kNonceBytes> nonce{};
  std::array<uint8_t, kPrivateTokenBytes> sealed_private{};  // 1008 encrypted bytes, then the tag
  int32_t timeout_seconds = 0;                               // negative: no timeout
  std::vector<Address> server_addresses;                     // 1..32
  SecretKey client_to_server_key;
  SecretKey server_to_client_key;
};

// What only the server can read: sealed under its private key.
struct PrivateToken {
  uint64_t client_id = 0;
  int32_t timeout_seconds = 0;
  std::vector<Address> server_addresses;
  SecretKey client_to_server_key;
  SecretKey server_to_client_key;
  UserData user_data{};
};

// Total over any bytes: a wrong size, version, address count or address type is an error text that
// names the fault and never repeats the bytes.
[[nodiscard]] Result<ConnectToken> read_connect_token(std::span<const uint8_t> bytes);

// Opens a sealed private part with the server key; the version, protocol id and expire time are its
// associated data, so a change to any of them fails here.
[[nodiscard]] Result<PrivateToken> open_private_token(std::span<const uint8_t, kPrivateTokenBytes> sealed,
                                                      uint64_t protocol_id, uint64_t expire_timestamp,
                                                      std::span<const uint8_t, kNonceBytes> nonce,
                                                      const SecretKey& server_key);

// What a token writer needs; the connection keys and the nonce are made fresh.
struct TokenRequest {
  uint64_t protocol_id = kProtocolId;
  uint64_t create_timestamp = 0;  // unix seconds
  uint64_t expire_seconds = 30;   // lifetime from creation
  uint64_t client_id = 0;
  int32_t timeout_seconds = 5;
  std::vector<Address> server_addresses;  // 1..32
  UserData user_data{};
};

// Writes a token as an issuer would (tests and benchmarks; the program itself issues none).
[[nodiscard]] Result<std::array<uint8_t, kConnectTokenBytes>> write_connect_token(const TokenRequest& request,
                                                                                  const SecretKey& server_key);

}  // namespace quarlo::netcode
