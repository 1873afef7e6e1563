// wire_fuzz.cpp: libFuzzer target of the session message decoder. A decoded message encodes to bytes
// that decode again, and that second encoding is the same as the first.
#include <cstdint>
#include <span>

#include "quarlo/core/check.h"
#include "quarlo/net/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlo::net;
  auto message = decode_wire_message(std::span(data, size));
  if (!message) return 0;
  auto bytes = encode_wire_message(*message);
  auto again = decode_wire_message(bytes);
  QUARLO_CHECK(again.ok(), "an encoded message decodes");
  QUARLO_CHECK(encode_wire_message(*again) == bytes, "encoding is stable");
  return 0;
}
