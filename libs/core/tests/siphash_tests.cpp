// SipHash-1-3 against values from an independent implementation (data/siphash/vectors.py), whole and
// fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "quarlo/core/siphash.h"

namespace quarlo {
namespace {

TEST(SipHash13, ReferenceMessagesWithTheReferenceKey) {
  // key 00 01 .. 0f, message 00 01 .. (n - 1), as in the reference vectors of the 2-4 variant
  const struct {
    size_t length;
    uint64_t want;
  } cases[] = {
      {0, 0xabac0158050fc4dcull}, {1, 0xc9f49bf37d57ca93ull},  {7, 0xd3927d989bb11140ull},
      {8, 0x369095118d299a8eull}, {9, 0x25a48eb36c063de4ull},  {15, 0xd320d86d2a519956ull},
      {16, 0xcc4fdd1a7d908b66ull}, {63, 0x9d199062b7bbb3a8ull},
  };
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  std::string msg;
  for (int i = 0; i < 64; ++i) msg.push_back(static_cast<char>(i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(siphash13(std::string_view(msg).substr(0, c.length), k0, k1), c.want);
    // the same bytes fed in pieces of every split point
    for (size_t cut = 0; cut <= c.length; ++cut) {
      SipHash13 h(k0, k1);
      h.update(std::string_view(msg).substr(0, cut));
      h.update(std::string_view(msg).substr(cut, c.length - cut));
      ASSERT_EQ(h.finish(), c.want) << "split at " << cut;
    }
  }
}

}  // namespace
}  // namespace quarlo
