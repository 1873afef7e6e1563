#include "quarlo/net/token.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quarlo::net {
namespace {

std::string base64_of(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    uint32_t acc = 0;
    size_t n = std::min<size_t>(3, bytes.size() - at);
    for (size_t i = 0; i < n; ++i) acc |= uint32_t{bytes[at + i]} << (16 - 8 * i);
    for (size_t i = 0; i < n + 1; ++i) out += kAlphabet[(acc >> (18 - 6 * i)) & 63];
  }
  return out;
}

std::string token_text() {
  netcode::TokenRequest request;
  request.create_timestamp = 1000;
  request.client_id = 7;
  request.server_addresses = {netcode::Address::v4(127, 0, 0, 1, 40000)};
  request.user_data = encode_user_data("ann", "main");
  auto bytes = netcode::write_connect_token(request, netcode::random_key());
  EXPECT_TRUE(bytes.ok());
  return base64_of(*bytes);
}

TEST(ConnectTokenText, ParsesTrimmedBase64AndNamesEachFault) {
  const std::string good = token_text();
  auto token = parse_connect_token("  " + good + "\n");
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(token->server_addresses.at(0).to_string(), "127.0.0.1:40000");
  EXPECT_EQ(token->expire_timestamp, 1030u);

  struct Case {
    std::string text;
    std::string error_prefix;
  } cases[] = {
      {good.substr(0, 100) + " " + good.substr(100), "the token is not base64"},
      {"TWFu", "not a connect token: "},  // three bytes
      {"", "not a connect token: "},
  };
  for (const Case& c : cases) {
    auto got = parse_connect_token(c.text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().substr(0, c.error_prefix.size()), c.error_prefix);
    EXPECT_EQ(got.error().find(good.substr(0, 16)), std::string::npos);
  }
  // The reader's own text fills the placeholder.
  std::vector<uint8_t> short_bytes{1, 2, 3};
  EXPECT_EQ(parse_connect_token("AQID").error(),
            "not a connect token: " + netcode::read_connect_token(short_bytes).error());
}

UserData user_data(std::string_view user, std::string_view room) {
  UserData data{};
  std::memcpy(data.data(), user.data(), user.size());
  std::memcpy(data.data() + 48, room.data(), room.size());
  return data;
}

TEST(UserData, DecodesBothFieldsAndRefusesBadOnes) {
  const std::string room64(64, 'r');
  const std::string user48(48, 'u');
  struct Case {
    UserData data;
    std::string user, room, error;
  } cases[] = {
      {user_data("ann", "main"), "ann", "main", ""},
      {user_data(user48, room64), user48, room64, ""},  // full fields need no terminator
      {user_data("bob", ""), "bob", "", ""},
      {user_data("", "main"), "", "", "user \"\" must be 1..=48 of A-Z a-z 0-9 _ -"},
      {user_data("a\xff", "main"), "", "", "user data is not text"},
      {user_data("ann", "m\xc3"), "", "", "user data is not text"},
      {user_data("ann", "a b"), "", "", "room \"a b\" must be 1..=64 of A-Z a-z 0-9 _ -"},
  };
  for (const Case& c : cases) {
    auto got = decode_user_data(c.data);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->user, c.user);
      EXPECT_EQ(got->room, c.room);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // What the encoder writes, the decoder reads back; bytes past the room stay zero.
  UserData encoded = encode_user_data("ann", "main");
  EXPECT_EQ(encoded, user_data("ann", "main"));
  EXPECT_EQ(decode_user_data(encoded)->room, "main");
}

TEST(NetNames, LengthsAndCharacters) {
  struct Case {
    std::string user, room, error;
  } cases[] = {
      {std::string(48, 'a'), std::string(64, 'b'), ""},
      {"A-z_09", "", ""},
      {std::string(49, 'a'), "", "user \"" + std::string(49, 'a') + "\" must be 1..=48 of A-Z a-z 0-9 _ -"},
      {"ann", std::string(65, 'b'), "room \"" + std::string(65, 'b') + "\" must be 1..=64 of A-Z a-z 0-9 _ -"},
      {"a n", "", "user \"a n\" must be 1..=48 of A-Z a-z 0-9 _ -"},
      {"J\xc3\xb6rg", "", "user \"J\xc3\xb6rg\" must be 1..=48 of A-Z a-z 0-9 _ -"},
      {"a\"\n", "", "user \"a\\\"\\n\" must be 1..=48 of A-Z a-z 0-9 _ -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    auto got = check_net_names(c.user, c.room);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(got->user, c.user);
      EXPECT_EQ(got->room, c.room);
    } else {
      EXPECT_EQ(got.error(), c.error);
    }
  }
  EXPECT_FALSE(is_valid_net_name("", 64));
  EXPECT_TRUE(is_valid_net_name("abc", 3));
  EXPECT_FALSE(is_valid_net_name("abcd", 3));
}

}  // namespace
}  // namespace quarlo::net
