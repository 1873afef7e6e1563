#include "quarlo/game/bytecode_check.h"

#include <gtest/gtest.h>

#include "quarlo/testing/lua_chunks.h"

namespace quarlo {
namespace {

// What Debian 12's Lua 5.4 writes in front of every chunk.
const std::vector<std::uint8_t> debian_header{0x1B, 0x4C, 0x75, 0x61, 0x54, 0x00, 0x19, 0x93, 0x0D, 0x0A, 0x1A,
                                              0x0A, 0x04, 0x08, 0x08, 0x78, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x77, 0x40};

TEST(BytecodeCheck, PlayerHeaderIsWhatItsChunksCarry) {
  EXPECT_EQ(player_bytecode_header(), debian_header);
  EXPECT_EQ(lua_version_name(), "Lua 5.4");

  std::vector<std::uint8_t> chunk = testing::compiled_chunk("local t = {} for i = 1, 3 do t[i] = i end return t");
  ASSERT_GE(chunk.size(), 31u);
  EXPECT_TRUE(check_bytecode_compat(lua_version_name(), std::span(chunk).first(31)));
}

std::vector<std::uint8_t> changed(std::size_t at, std::vector<std::uint8_t> bytes) {
  std::vector<std::uint8_t> h = debian_header;
  std::copy(bytes.begin(), bytes.end(), h.begin() + static_cast<std::ptrdiff_t>(at));
  return h;
}

TEST(BytecodeCheck, DescribesHeaders) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    const char* want;
  } cases[] = {
      {"own", debian_header, "Lua 5.4 bytecode, 8-byte integers, 8-byte floats, little-endian"},
      {"big_endian", changed(15, {0, 0, 0, 0, 0, 0, 0x56, 0x78}),
       "Lua 5.4 bytecode, 8-byte integers, 8-byte floats, big-endian"},
      {"neither_order", changed(15, {0x56, 0x78, 0, 0, 0, 0, 0, 0}),
       "Lua 5.4 bytecode, 8-byte integers, 8-byte floats, unknown byte order"},
      {"small_types", changed(13, {4, 4}), "Lua 5.4 bytecode, 4-byte integers, 4-byte floats, little-endian"},
      {"lua_5_3", changed(4, {0x53}), "Lua 5.3 bytecode, 8-byte integers, 8-byte floats, little-endian"},
      {"thirty_bytes", std::vector<std::uint8_t>(debian_header.begin(), debian_header.end() - 1),
       "not a Lua bytecode header"},
      {"bad_signature", changed(1, {'l'}), "not a Lua bytecode header"},
      {"empty", {}, "not a Lua bytecode header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_bytecode_header(c.header), c.want);
  }
}

TEST(BytecodeCheck, RefusesOtherBuilds) {
  const std::string own = "Lua 5.4 bytecode, 8-byte integers, 8-byte floats, little-endian";
  std::vector<std::uint8_t> longer = debian_header;
  longer.push_back(1);
  struct Case {
    const char* name;
    std::string version;
    std::vector<std::uint8_t> header;
    std::string shown;
  } cases[] = {
      {"other_version_text", "Lua 5.4.6", debian_header, own},
      {"version_text_case", "lua 5.4", debian_header, own},
      {"four_byte_integers", "Lua 5.4", changed(13, {4}),
       "Lua 5.4 bytecode, 4-byte integers, 8-byte floats, little-endian"},
      {"byte_after_the_header", "Lua 5.4", longer, own},
      {"short_header", "Lua 5.4", {0x1B, 'L', 'u', 'a'}, "not a Lua bytecode header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = check_bytecode_compat(c.version, c.header);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the game was compiled for " + c.version + " (" + c.shown +
                             "), but this player runs Lua 5.4 (" + own +
                             "); export the game again with the quarlo that matches this player");
  }
}

}  // namespace
}  // namespace quarlo
