// connect_token.cpp: the token layout, little-endian throughout.
//
//   public (2048):  version(13) protocol_id(8) create(8) expire(8) nonce(24) sealed_private(1024)
//                   timeout(4) addresses keys(32+32) zero padding
//   private (1024): client_id(8) timeout(4) addresses keys(32+32) user_data(256) zero padding to 1008,
//                   then the 16-byte tag; sealed with XChaCha20-Poly1305 under the server key, with
//                   version, protocol id and expire time as associated data
//   addresses:      count(4, 1..32), then per address type(1: 1 = IPv4, 2 = IPv6) and the address:
//                   four bytes, or eight 16-bit groups; then the port(2)
#include "quarlo/netcode/connect_token.h"

#include <fmt/format.h>

#include <cstring>

#include "byte_cursor.h"
#include "crypto.h"

namespace quarlo::netcode {
namespace {

constexpr size_t kAssociatedBytes = kVersionInfoBytes + 8 + 8;

Result<std::vector<Address>> read_addresses(ByteIn& in) {
  uint32_t count = in.u32();
  if (!in.ok) return err("it ends inside its server addresses");
  if (count < 1 || count > kMaxServerAddresses)
    return err(fmt::format("server address count {} is not 1..={}", count, kMaxServerAddresses));
  std::vector<Address> out(count);
  for (Address& a : out) {
    uint8_t type = in.u8();
    if (type == 1) {
      in.copy(a.ip.data(), 4);
    } else if (type == 2) {
      a.family = Address::Family::V6;
      for (size_t g = 0; g < 8; ++g) {
        uint16_t group = in.u16();
        a.ip[2 * g] = static_cast<uint8_t>(group >> 8);
        a.ip[2 * g + 1] = static_cast<uint8_t>(group);
      }
    } else {
      return err(fmt::format("unknown server address type {}", type));
    }
    a.port = in.u16();
  }
  if (!in.ok) return err("it ends inside its server addresses");
  return out;
}

void write_addresses(ByteOut& out, const std::vector<Address>& addresses) {
  out.u32(static_cast<uint32_t>(addresses.size()));
  for (const Address& a : addresses) {
    out.u8(static_cast<uint8_t>(a.family));
    if (a.family == Address::Family::V4) {
      out.copy(a.ip.data(), 4);
    } else {
      for (size_t g = 0; g < 8; ++g) out.u16(static_cast<uint16_t>(a.ip[2 * g] << 8 | a.ip[2 * g + 1]));
    }
    out.u16(a.port);
  }
}

// The run both parts share: timeout, server addresses, the two connection keys.
struct SharedFields {
  int32_t& timeout;
  std::vector<Address>& addresses;
  SecretKey& client_to_server;
  SecretKey& server_to_client;
};

Result<void> read_shared(ByteIn& in, SharedFields f) {
  f.timeout = static_cast<int32_t>(in.u32());
  auto addresses = read_addresses(in);
  if (!addresses) return err(std::move(addresses).error());
  f.addresses = std::move(*addresses);
  in.copy(f.client_to_server.data(), kKeyBytes);
  in.copy(f.server_to_client.data(), kKeyBytes);
  return {};
}

void write_shared(ByteOut& out, int32_t timeout, const std::vector<Address>& addresses, const SecretKey& c2s,
                  const SecretKey& s2c) {
  out.u32(static_cast<uint32_t>(timeout));
  write_addresses(out, addresses);
  out.copy(c2s.data(), kKeyBytes);
  out.copy(s2c.data(), kKeyBytes);
}

void associated_data(uint8_t out[kAssociatedBytes], uint64_t protocol_id, uint64_t expire) {
  std::memcpy(out, kVersionInfo, kVersionInfoBytes);
  le::store_u64(out + kVersionInfoBytes, protocol_id);
  le::store_u64(out + kVersionInfoBytes + 8, expire);
}

}  // namespace

Result<ConnectToken> read_connect_token(std::span<const uint8_t> bytes) {
  if (bytes.size() != kConnectTokenBytes)
    return err(fmt::format("a connect token is {} bytes, got {}", kConnectTokenBytes, bytes.size()));
  if (std::memcmp(bytes.data(), kVersionInfo, kVersionInfoBytes) != 0)
    return err(fmt::format("its version is not \"{}\"", kVersionInfo));
  ByteIn in{bytes, kVersionInfoBytes};
  ConnectToken token;
  token.protocol_id = in.u64();
  token.create_timestamp = in.u64();
  token.expire_timestamp = in.u64();
  in.copy(token.nonce.data(), kNonceBytes);
  in.copy(token.sealed_private.data(), kPrivateTokenBytes);
  auto shared = read_shared(in, {token.timeout_seconds, token.server_addresses, token.client_to_server_key,
                                 token.server_to_client_key});
  if (!shared) return err(std::move(shared).error());
  if (!in.ok) return err("it ends inside its keys");
  if (token.expire_timestamp < token.create_timestamp) return err("it expires before it was created");
  return token;
}

Result<PrivateToken> open_private_token(std::span<const uint8_t, kPrivateTokenBytes> sealed, uint64_t protocol_id,
                                        uint64_t expire_timestamp, std::span<const uint8_t, kNonceBytes> nonce,
                                        const SecretKey& server_key) {
  crypto::ensure_ready();
  uint8_t ad[kAssociatedBytes];
  associated_data(ad, protocol_id, expire_timestamp);
  std::array<uint8_t, kPrivateTokenBytes - kMacBytes> plain;
  struct Wipe {
    std::array<uint8_t, kPrivateTokenBytes - kMacBytes>& p;
    ~Wipe() { crypto::wipe(p.data(), p.size()); }
  } wipe{plain};
  if (!crypto::open_x(plain.data(), sealed.data(), sealed.size(), ad, sizeof ad, nonce.data(), server_key))
    return err("its private part does not open with the server key (forged, tampered with, or sealed under another "
               "key)");
  ByteIn in{plain};
  PrivateToken token;
  token.client_id = in.u64();
  auto shared = read_shared(in, {token.timeout_seconds, token.server_addresses, token.client_to_server_key,
                                 token.server_to_client_key});
  if (!shared) return err(std::move(shared).error());
  in.copy(token.user_data.data(), kUserDataBytes);
  if (!in.ok) return err("its private part ends inside its user data");
  return token;
}

Result<std::array<uint8_t, kConnectTokenBytes>> write_connect_token(const TokenRequest& request,
                                                                    const SecretKey& server_key) {
  if (request.server_addresses.empty() || request.server_addresses.size() > kMaxServerAddresses)
    return err(fmt::format("a token names 1..={} server addresses, got {}", kMaxServerAddresses,
                           request.server_addresses.size()));
  uint64_t expire = request.create_timestamp + request.expire_seconds;
  SecretKey c2s = random_key(), s2c = random_key();
  std::array<uint8_t, kNonceBytes> nonce;
  crypto::random_bytes(nonce.data(), nonce.size());

  std::array<uint8_t, kPrivateTokenBytes> sealed{};
  {
    std::array<uint8_t, kPrivateTokenBytes - kMacBytes> plain{};
    ByteOut out{plain};
    out.u64(request.client_id);
    write_shared(out, request.timeout_seconds, request.server_addresses, c2s, s2c);
    out.copy(request.user_data.data(), kUserDataBytes);
    uint8_t ad[kAssociatedBytes];
    associated_data(ad, request.protocol_id, expire);
    crypto::seal_x(sealed.data(), plain.data(), plain.size(), ad, sizeof ad, nonce.data(), server_key);
    crypto::wipe(plain.data(), plain.size());
  }

  std::array<uint8_t, kConnectTokenBytes> bytes{};
  ByteOut out{bytes};
  out.copy(reinterpret_cast<const uint8_t*>(kVersionInfo), kVersionInfoBytes);
  out.u64(request.protocol_id);
  out.u64(request.create_timestamp);
  out.u64(expire);
  out.copy(nonce.data(), nonce.size());
  out.copy(sealed.data(), sealed.size());
  write_shared(out, request.timeout_seconds, request.server_addresses, c2s, s2c);
  return bytes;
}

}  // namespace quarlo::netcode
