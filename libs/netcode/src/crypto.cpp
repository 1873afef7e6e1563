#include "crypto.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

#include "quarlo/core/check.h"

namespace quarlo::netcode {

SecretKey::SecretKey(std::span<const uint8_t, kKeyBytes> from) { std::memcpy(bytes.data(), from.data(), kKeyBytes); }
SecretKey::~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
bool SecretKey::operator==(const SecretKey& other) const {
  return sodium_memcmp(bytes.data(), other.bytes.data(), kKeyBytes) == 0;
}

SecretKey random_key() {
  crypto::ensure_ready();
  SecretKey key;
  randombytes_buf(key.data(), kKeyBytes);
  return key;
}

namespace crypto {
namespace {

void ietf_nonce(uint8_t out[12], uint64_t sequence) {
  std::memset(out, 0, 4);
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<uint8_t>(sequence >> (8 * i));
}

}  // namespace

void ensure_ready() {
  static std::once_flag once;
  std::call_once(once, [] { QUARLO_CHECK(sodium_init() >= 0, "libsodium starts"); });
}

void seal(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length, uint64_t sequence,
          const SecretKey& key) {
  uint8_t nonce[12];
  ietf_nonce(nonce, sequence);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out, &written, in, length, ad, ad_length, nullptr, nonce, key.data());
}

bool open(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length, uint64_t sequence,
          const SecretKey& key) {
  if (length < crypto_aead_chacha20poly1305_ietf_ABYTES) return false;
  uint8_t nonce[12];
  ietf_nonce(nonce, sequence);
  unsigned long long written = 0;
  return crypto_aead_chacha20poly1305_ietf_decrypt(out, &written, nullptr, in, length, ad, ad_length, nonce,
                                                   key.data()) == 0;
}

void seal_x(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length, const uint8_t* nonce,
            const SecretKey& key) {
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out, &written, in, length, ad, ad_length, nullptr, nonce, key.data());
}

bool open_x(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* ad, size_t ad_length, const uint8_t* nonce,
            const SecretKey& key) {
  if (length < crypto_aead_xchacha20poly1305_ietf_ABYTES) return false;
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, in, length, ad, ad_length, nonce,
                                                    key.data()) == 0;
}

void random_bytes(uint8_t* out, size_t length) {
  ensure_ready();
  randombytes_buf(out, length);
}

void wipe(void* data, size_t length) { sodium_memzero(data, length); }

KxPair kx_keypair() {
  ensure_ready();
  KxPair pair;
  crypto_kx_keypair(pair.public_key.data(), pair.secret_key.data());
  return pair;
}

bool kx_client_keys(SecretKey& receive, SecretKey& send, const KxPair& own, const uint8_t* server_public) {
  return crypto_kx_client_session_keys(receive.data(), send.data(), own.public_key.data(), own.secret_key.data(),
                                       server_public) == 0;
}

bool kx_server_keys(SecretKey& receive, SecretKey& send, const KxPair& own, const uint8_t* client_public) {
  return crypto_kx_server_session_keys(receive.data(), send.data(), own.public_key.data(), own.secret_key.data(),
                                       client_public) == 0;
}

}  // namespace crypto
}  // namespace quarlo::netcode
