// token_fuzz.cpp: libFuzzer target of the connect-token reader, the private-part reader (the input
// sealed under a fixed key, so every plaintext is reached) and the client's checks of a token.
#include <cstdint>
#include <cstring>
#include <span>

#include "crypto.h"
#include "quarlo/core/byte_order.h"
#include "quarlo/core/check.h"
#include "quarlo/netcode/client.h"
#include "quarlo/netcode/connect_token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlo::netcode;
  auto bytes = std::span(data, size);
  if (auto token = read_connect_token(bytes); token.ok()) {
    QUARLO_CHECK(!token->server_addresses.empty() && token->server_addresses.size() <= kMaxServerAddresses,
                 "a read token names 1..32 servers");
    (void)Client::create_secure(*token, {0, 0});
  }

  SecretKey key;
  key.bytes.fill(0x5a);
  std::array<uint8_t, kNonceBytes> nonce{};
  std::array<uint8_t, kPrivateTokenBytes - kMacBytes> plain{};
  std::memcpy(plain.data(), data, std::min(size, plain.size()));
  std::array<uint8_t, kPrivateTokenBytes> sealed;
  uint8_t ad[kVersionInfoBytes + 16] = {};
  std::memcpy(ad, kVersionInfo, kVersionInfoBytes);
  quarlo::le::store_u64(ad + kVersionInfoBytes, kProtocolId);
  crypto::seal_x(sealed.data(), plain.data(), plain.size(), ad, sizeof ad, nonce.data(), key);
  if (auto secret = open_private_token(sealed, kProtocolId, 0, nonce, key); secret.ok())
    QUARLO_CHECK(!secret->server_addresses.empty(), "an opened token names a server");
  return 0;
}
