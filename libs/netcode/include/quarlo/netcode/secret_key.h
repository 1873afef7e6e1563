// secret_key.h: 32 bytes of key material that wipes itself and never prints.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quarlo::netcode {

inline constexpr size_t kKeyBytes = 32;

// Copies are allowed (a token hands its keys to a client); every copy is wiped when it goes away.
// There is deliberately no formatter: a key reaches no log line, message or error text.
struct SecretKey {
  std::array<uint8_t, kKeyBytes> bytes{};

  SecretKey() = default;
  explicit SecretKey(std::span<const uint8_t, kKeyBytes> from);
  SecretKey(const SecretKey& other) = default;
  SecretKey& operator=(const SecretKey& other) = default;
  ~SecretKey();

  const uint8_t* data() const { return bytes.data(); }
  uint8_t* data() { return bytes.data(); }
  bool operator==(const SecretKey& other) const;  // constant time
};

// A fresh random key (the challenge key of a server run, the keys of a token written for tests).
SecretKey random_key();

}  // namespace quarlo::netcode
