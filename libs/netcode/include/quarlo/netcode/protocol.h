// protocol.h: the fixed values both ends of a connection share: version text, protocol id and sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarlo::netcode {

// "NETCODE 1.02" and its terminating zero: the first bytes of every token and request, and part of the
// associated data of every sealed packet.
inline constexpr char kVersionInfo[] = "NETCODE 1.02";
inline constexpr size_t kVersionInfoBytes = 13;

// This program's protocol id: the ASCII bytes "QRLONET1" read little-endian. An issuer writes it into
// every token; a peer with another value cannot connect.
inline constexpr uint64_t kProtocolId = 0x3154454E4F4C5251ull;

inline constexpr size_t kConnectTokenBytes = 2048;
inline constexpr size_t kPrivateTokenBytes = 1024;
inline constexpr size_t kUserDataBytes = 256;
inline constexpr size_t kNonceBytes = 24;       // the token's XChaCha20 nonce
inline constexpr size_t kMacBytes = 16;
inline constexpr size_t kMaxServerAddresses = 32;
inline constexpr size_t kChallengeTokenBytes = 300;
inline constexpr size_t kRequestBytes = 1 + kVersionInfoBytes + 8 + 8 + kNonceBytes + kPrivateTokenBytes;  // 1078
inline constexpr size_t kMaxPayloadBytes = 1200;
inline constexpr size_t kMaxDatagramBytes = 1500;
inline constexpr size_t kMaxClients = 1024;
inline constexpr size_t kReplayWindow = 256;

// The caller's clock at creation: unix time for UDP sessions, the plugin clock for simulated ones.
// After creation time only moves by the dt given to each update.
struct Timestamp {
  uint64_t seconds = 0;
  uint32_t nanos = 0;  // 0..999,999,999
};

// Resends of the request and the response, and a keep-alive after this long without a sent packet.
inline constexpr double kResendSeconds = 0.1;
inline constexpr double kUnsecureTimeoutSeconds = 5.0;
inline constexpr int kRedundantDisconnects = 10;

}  // namespace quarlo::netcode
