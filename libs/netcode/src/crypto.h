// crypto.h: the libsodium calls of the connection layer, behind one initialisation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quarlo/netcode/secret_key.h"

namespace quarlo::netcode::crypto {

// Runs sodium_init once; a library that cannot start is a broken install and stops the run.
void ensure_ready();

// ChaCha20-Poly1305 (IETF): 12-byte nonce of four zero bytes and the little-endian sequence.
// Writes length + 16 bytes to `out` (which may equal `in`).
void seal(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length,
          uint64_t sequence, const SecretKey& key);
// Opens length bytes (the last 16 are the tag) into `out` (length - 16 bytes); false on a bad tag.
[[nodiscard]] bool open(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length,
                        uint64_t sequence, const SecretKey& key);

// XChaCha20-Poly1305 (IETF) with a 24-byte nonce, as the token's private part uses.
void seal_x(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length,
            const uint8_t* nonce, const SecretKey& key);
[[nodiscard]] bool open_x(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length,
                          const uint8_t* nonce, const SecretKey& key);

void random_bytes(uint8_t* out, size_t length);
void wipe(void* data, size_t length);

// X25519 key exchange of the unsecure handshake.
struct KxPair {
  std::array<uint8_t, 32> public_key{};
  SecretKey secret_key;
};
KxPair kx_keypair();
// The client's (receive, send) keys, or false when the peer's key is unusable.
[[nodiscard]] bool kx_client_keys(SecretKey& receive, SecretKey& send, const KxPair& own, const uint8_t* server_public);
[[nodiscard]] bool kx_server_keys(SecretKey& receive, SecretKey& send, const KxPair& own, const uint8_t* client_public);

}  // namespace quarlo::netcode::crypto
