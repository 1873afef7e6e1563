// fixed_record.h: how a fixed-size record is written as exactly its bytes and read back from them.
#pragma once

#include <array>
#include <span>

#include "quarlo/core/check.h"
#include "quarlo/core/payload.h"

namespace quarlo {

// `write(PayloadWriter&)` lays out the fields; together they must fill T::kSize bytes.
template <class T, class Write>
std::array<uint8_t, T::kSize> write_fixed(Write&& write) {
  std::array<uint8_t, T::kSize> out{};
  PayloadWriter w{std::span<uint8_t>(out)};
  write(w);
  QUARLO_CHECK(w.full(), "fixed record layout shorter than its size");
  return out;
}

// Accepts a payload of exactly T::kSize bytes; `read(PayloadReader&, T&)` then reads every field.
template <class T, class Read>
Decoded<T> read_fixed(std::span<const uint8_t> payload, Read&& read) {
  if (auto size = expect_size(payload, T::kSize); !size) return err(size.error());
  PayloadReader r(payload);
  T v{};
  bool whole = read(r, v);
  QUARLO_CHECK(whole && r.remaining() == 0, "fixed record layout differs from its size");
  return v;
}

}  // namespace quarlo
