#include "handshake.h"

#include <cstring>

#include "byte_cursor.h"
#include "crypto.h"
#include "quarlo/netcode/packet.h"

namespace quarlo::netcode {

void write_secure_request(std::vector<uint8_t>& out, const ConnectToken& token) {
  out.assign(kRequestBytes, 0);
  ByteOut w{out};
  w.u8(0);
  w.copy(reinterpret_cast<const uint8_t*>(kVersionInfo), kVersionInfoBytes);
  w.u64(token.protocol_id);
  w.u64(token.expire_timestamp);
  w.copy(token.nonce.data(), kNonceBytes);
  w.copy(token.sealed_private.data(), kPrivateTokenBytes);
}

std::optional<SecureRequest> read_secure_request(std::span<const uint8_t> packet) {
  if (packet.size() != kRequestBytes || packet[0] != 0) return std::nullopt;
  if (std::memcmp(&packet[1], kVersionInfo, kVersionInfoBytes) != 0) return std::nullopt;
  size_t at = 1 + kVersionInfoBytes;
  return SecureRequest{le::load_u64(&packet[at]), le::load_u64(&packet[at + 8]),
                       packet.subspan(at + 16).first<kNonceBytes>(),
                       packet.subspan(at + 16 + kNonceBytes).first<kPrivateTokenBytes>()};
}

void write_unsecure_request(std::vector<uint8_t>& out, uint64_t protocol_id, uint64_t client_id,
                            std::span<const uint8_t, 32> public_key, const UserData& user_data) {
  out.assign(kRequestBytes, 0);
  ByteOut w{out};
  w.u8(kUnsecureRequestPrefix);
  w.copy(reinterpret_cast<const uint8_t*>(kVersionInfo), kVersionInfoBytes);
  w.u64(protocol_id);
  w.u64(client_id);
  w.copy(public_key.data(), 32);
  w.copy(user_data.data(), kUserDataBytes);
}

std::optional<UnsecureRequest> read_unsecure_request(std::span<const uint8_t> packet) {
  if (packet.size() != kRequestBytes || packet[0] != kUnsecureRequestPrefix) return std::nullopt;
  if (std::memcmp(&packet[1], kVersionInfo, kVersionInfoBytes) != 0) return std::nullopt;
  size_t at = 1 + kVersionInfoBytes;
  return UnsecureRequest{le::load_u64(&packet[at]), le::load_u64(&packet[at + 8]),
                         packet.subspan(at + 16).first<32>(),
                         packet.subspan(at + 16 + 32).first<kUserDataBytes>()};
}

std::array<uint8_t, kChallengeTokenBytes> seal_challenge_token(uint64_t client_id, const UserData& user_data,
                                                               uint64_t sequence, const SecretKey& key) {
  std::array<uint8_t, kChallengeTokenBytes - kMacBytes> plain{};
  ByteOut w{plain};
  w.u64(client_id);
  w.copy(user_data.data(), kUserDataBytes);
  std::array<uint8_t, kChallengeTokenBytes> sealed;
  crypto::seal(sealed.data(), plain.data(), plain.size(), nullptr, 0, sequence, key);
  crypto::wipe(plain.data(), plain.size());
  return sealed;
}

std::optional<ChallengeToken> open_challenge_token(std::span<const uint8_t, kChallengeTokenBytes> sealed,
                                                   uint64_t sequence, const SecretKey& key) {
  std::array<uint8_t, kChallengeTokenBytes - kMacBytes> plain;
  if (!crypto::open(plain.data(), sealed.data(), sealed.size(), nullptr, 0, sequence, key)) return std::nullopt;
  ChallengeToken token;
  token.client_id = le::load_u64(plain.data());
  std::memcpy(token.user_data.data(), plain.data() + 8, kUserDataBytes);
  crypto::wipe(plain.data(), plain.size());
  return token;
}

}  // namespace quarlo::netcode
