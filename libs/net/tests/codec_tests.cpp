#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "hex.h"
#include "quarlo/net/codec.h"

namespace quarlo::net {
namespace {

using test::hex;
using test::unhex;

TEST(Codec, WritesMinimalVarintsAndFixedFields) {
  struct Case {
    std::function<void(Writer&)> write;
    const char* want;
  } cases[] = {
      {[](Writer& w) { w.put_varint(0); }, "00"},
      {[](Writer& w) { w.put_varint(127); }, "7f"},
      {[](Writer& w) { w.put_varint(128); }, "80 01"},
      {[](Writer& w) { w.put_varint(300); }, "ac 02"},
      {[](Writer& w) { w.put_varint(4294967295u); }, "ff ff ff ff 0f"},
      {[](Writer& w) { w.put_varint(UINT64_MAX); }, "ff ff ff ff ff ff ff ff ff 01"},
      {[](Writer& w) { w.put_zigzag(0); }, "00"},
      {[](Writer& w) { w.put_zigzag(-1); }, "01"},
      {[](Writer& w) { w.put_zigzag(1); }, "02"},
      {[](Writer& w) { w.put_zigzag(-64); }, "7f"},
      {[](Writer& w) { w.put_zigzag(64); }, "80 01"},
      {[](Writer& w) { w.put_zigzag(INT64_MIN); }, "ff ff ff ff ff ff ff ff ff 01"},
      {[](Writer& w) { w.put_zigzag(INT64_MAX); }, "fe ff ff ff ff ff ff ff ff 01"},
      {[](Writer& w) { w.put_f64(1.5); }, "00 00 00 00 00 00 f8 3f"},
      {[](Writer& w) { w.put_f64(-0.0); }, "00 00 00 00 00 00 00 80"},
      {[](Writer& w) { w.put_u64(0x0102030405060708); }, "08 07 06 05 04 03 02 01"},
      {[](Writer& w) { w.put_bool(true), w.put_bool(false), w.put_u8(0xab); }, "01 00 ab"},
      {[](Writer& w) { w.put_str("hi"); }, "02 68 69"},
  };
  for (const Case& c : cases) {
    Writer w;
    c.write(w);
    EXPECT_EQ(hex(w.take_bytes()), c.want);
  }
}

TEST(Codec, ReadsBackWhatItWrites) {
  Writer w;
  w.put_varint(UINT64_MAX);
  w.put_zigzag(INT64_MIN);
  w.put_zigzag(INT64_MAX);
  w.put_f64(-0.0);
  w.put_f64(std::bit_cast<double>(0x7ff8000000000123ull));  // a NaN with a payload
  w.put_u64(42);
  w.put_str("h\xC3\xA9");
  auto bytes = w.take_bytes();
  Reader r(bytes);
  EXPECT_EQ(*r.get_varint(), UINT64_MAX);
  EXPECT_EQ(*r.get_zigzag(), INT64_MIN);
  EXPECT_EQ(*r.get_zigzag(), INT64_MAX);
  double z = *r.get_f64();
  EXPECT_TRUE(z == 0 && std::signbit(z));
  EXPECT_EQ(std::bit_cast<uint64_t>(*r.get_f64()), 0x7ff8000000000123ull);
  EXPECT_EQ(*r.get_u64(), 42u);
  EXPECT_EQ(*r.get_str(), "h\xC3\xA9");
  EXPECT_TRUE(r.at_end());
  EXPECT_TRUE(r.rest().empty());
  EXPECT_TRUE(r.at_end());
}

// Each reader over the given bytes: the value it reads, or the kind it fails with.
TEST(Codec, ReaderLimitsAndErrorKinds) {
  using Read = std::function<std::string(Reader&)>;
  auto varint = [](Reader& r) { auto v = r.get_varint(); return v ? std::to_string(*v) : std::string(v.error().kind); };
  auto u32 = [](Reader& r) { auto v = r.get_u32(); return v ? std::to_string(*v) : std::string(v.error().kind); };
  auto boolean = [](Reader& r) { auto v = r.get_bool(); return v ? std::to_string(*v) : std::string(v.error().kind); };
  auto str = [](Reader& r) { auto v = r.get_str(); return v ? *v : std::string(v.error().kind); };
  auto count = [](Reader& r) { auto v = r.get_count(); return v ? std::to_string(*v) : std::string(v.error().kind); };
  struct Case {
    std::string bytes;
    Read read;
    std::string want;
  } cases[] = {
      {"ff ff ff ff ff ff ff ff ff 02", varint, "varint overflow"},
      {"ff ff ff ff ff ff ff ff ff 81", varint, "varint overflow"},
      {"80 80 80 80 80 80 80 80 80 01", varint, "9223372036854775808"},
      {"80 00", varint, "0"},  // non-minimal input is accepted
      {"80", varint, "truncated"},
      {"", varint, "truncated"},
      {"ff ff ff ff 0f", u32, "4294967295"},
      {"80 80 80 80 10", u32, "u32 overflow"},
      {"02", boolean, "bool"},
      {"01", boolean, "1"},
      {"02 61 62", count, "2"},  // a count equal to the bytes left
      {"03 61 62", count, "count exceeds message"},
      {"00", count, "0"},
      {"05 61 62 63", str, "truncated"},
      {"02 c3 28", str, "utf-8"},
      {"02 ed a0", str, "utf-8"},  // a surrogate half
      {"81 80 40", str, "run too long"},  // 1,048,577 declared, 0 present
  };
  for (const Case& c : cases) {
    auto bytes = unhex(c.bytes);
    Reader r(bytes);
    EXPECT_EQ(c.read(r), c.want) << c.bytes;
  }
}

// Short strings are read a word at a time when the message goes on past them: every length around the
// word, with a byte at each place that is not ASCII (part of a valid sequence, or invalid), and bytes past
// the run that must not count. The same strings at the message's end take the byte-wise path.
TEST(Codec, ShortStringsAnywhereInTheMessage) {
  for (size_t n = 0; n <= 10; ++n) {
    for (size_t bad = 0; bad <= n; ++bad) {  // bad == n: all ASCII
      for (const char* odd : {"\xC3\xA9", "\xC3", "\xFF"}) {
        std::string text(n, 'q');
        if (bad < n) text.replace(bad, 1, odd);
        for (size_t tail : {0, 9}) {
          std::vector<uint8_t> bytes{static_cast<uint8_t>(text.size())};
          bytes.insert(bytes.end(), text.begin(), text.end());
          bytes.insert(bytes.end(), tail, 0xE9);  // never part of the run
          Reader r(bytes);
          auto got = r.get_text();
          bool valid = bad == n || odd[1] == '\xA9';
          ASSERT_EQ(got.ok(), valid) << n << " " << bad << " " << tail;
          if (valid) {
            EXPECT_EQ(*got, text);
            EXPECT_EQ(r.left(), tail);
          } else {
            EXPECT_STREQ(got.error().kind, "utf-8");
          }
        }
      }
    }
  }
}

TEST(Codec, RunLimitIsOneMebibyte) {
  for (size_t len : {kMaxRun, kMaxRun + 1}) {
    Writer w;
    w.put_str(std::string(len, 'a'));  // writing has no limit
    auto bytes = w.take_bytes();
    Reader r(bytes);
    auto s = r.get_bytes();
    if (len == kMaxRun) {
      ASSERT_TRUE(s);
      EXPECT_EQ(s->size(), len);
    } else {
      ASSERT_FALSE(s);
      EXPECT_STREQ(s.error().kind, "run too long");
      EXPECT_EQ(s.error().text(), "malformed message: run too long");
    }
  }
}

TEST(Codec, TakeGuardsItsEnd) {
  auto bytes = unhex("01 02 03");
  Reader r(bytes);
  EXPECT_STREQ(r.take(4).error().kind, "truncated");
  EXPECT_EQ(r.position(), 0u);
  ASSERT_TRUE(r.take(1));
  EXPECT_STREQ(r.take(std::numeric_limits<size_t>::max()).error().kind, "length");
  // A refused take leaves the reader where it was.
  auto rest = r.rest();
  EXPECT_EQ(hex(std::vector<uint8_t>(rest.begin(), rest.end())), "02 03");
  EXPECT_TRUE(r.rest().empty());
}

}  // namespace
}  // namespace quarlo::net
