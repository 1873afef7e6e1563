// notices_fuzz.cpp: libFuzzer target of the notice batch decoder and the whole payload reader. A
// decoded batch encodes to a body that decodes to the same number of notices, and re-encodes the same.
#include <cstdint>
#include <span>

#include "quarlo/core/check.h"
#include "quarlo/net/bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlo::net;
  std::span<const uint8_t> bytes(data, size);
  (void)decode_net_in(bytes);  // the header checks must hold on any input; the result is not needed
  auto batch = decode_notice_batch(bytes);
  if (!batch) return 0;
  auto body = encode_notice_batch(*batch);
  auto again = decode_notice_batch(body);
  QUARLO_CHECK(again.ok() && again->size() == batch->size(), "an encoded batch decodes whole");
  QUARLO_CHECK(encode_notice_batch(*again) == body, "encoding is stable");
  return 0;
}
