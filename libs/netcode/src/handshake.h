// handshake.h: the request packets and the challenge token both ends of the handshake share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quarlo/netcode/connect_token.h"
#include "quarlo/netcode/protocol.h"

namespace quarlo::netcode {

// Secure request: prefix 0, version, protocol id, expire time, nonce, the sealed private part.
void write_secure_request(std::vector<uint8_t>& out, const ConnectToken& token);
struct SecureRequest {
  uint64_t protocol_id = 0;
  uint64_t expire_timestamp = 0;
  std::span<const uint8_t, kNonceBytes> nonce;
  std::span<const uint8_t, kPrivateTokenBytes> sealed;
};
// None unless it has exactly the request size, prefix 0 and the version text.
std::optional<SecureRequest> read_secure_request(std::span<const uint8_t> packet);

// Unsecure request: prefix 0x10, version, protocol id, client id, the client's X25519 public key,
// user data, zero padding to the secure request's size (so no answer is larger than the request).
void write_unsecure_request(std::vector<uint8_t>& out, uint64_t protocol_id, uint64_t client_id,
                            std::span<const uint8_t, 32> public_key, const UserData& user_data);
struct UnsecureRequest {
  uint64_t protocol_id = 0;
  uint64_t client_id = 0;
  std::span<const uint8_t, 32> public_key;
  std::span<const uint8_t, kUserDataBytes> user_data;
};
std::optional<UnsecureRequest> read_unsecure_request(std::span<const uint8_t> packet);

// The challenge token: client id and user data, sealed under the server's per-run key with the
// challenge sequence as nonce; the client echoes it unopened.
std::array<uint8_t, kChallengeTokenBytes> seal_challenge_token(uint64_t client_id, const UserData& user_data,
                                                               uint64_t sequence, const SecretKey& key);
struct ChallengeToken {
  uint64_t client_id = 0;
  UserData user_data{};
};
std::optional<ChallengeToken> open_challenge_token(std::span<const uint8_t, kChallengeTokenBytes> sealed,
                                                   uint64_t sequence, const SecretKey& key);

}  // namespace quarlo::netcode
