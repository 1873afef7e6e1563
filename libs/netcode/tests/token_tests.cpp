#include "quarlo/netcode/connect_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "quarlo/netcode/client.h"

namespace quarlo::netcode {
namespace {

SecretKey key_from(uint8_t first) {
  SecretKey key;
  for (size_t i = 0; i < kKeyBytes; ++i) key.bytes[i] = static_cast<uint8_t>(first + i);
  return key;
}

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TokenRequest sample_request() {
  TokenRequest r;
  r.create_timestamp = 1000;
  r.expire_seconds = 60;
  r.client_id = 42;
  r.timeout_seconds = 9;
  r.server_addresses = {Address::v4(10, 1, 2, 3, 7777), Address::v6({0xfe80, 0, 0, 0, 0, 0, 0x12, 0x3456}, 7778)};
  std::memcpy(r.user_data.data(), "ann", 3);
  return r;
}

// tests/data/write_token.py lays the token out by hand and seals it through libsodium directly.
TEST(ConnectToken, ReadsTheIndependentWritersToken) {
  auto bytes = read_file("data/token.bin");
  ASSERT_EQ(bytes.size(), kConnectTokenBytes);
  auto token = read_connect_token(bytes);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(token->protocol_id, kProtocolId);
  EXPECT_EQ(token->create_timestamp, 1'700'000'000u);
  EXPECT_EQ(token->expire_timestamp, 1'700'003'600u);
  EXPECT_EQ(token->timeout_seconds, 7);
  ASSERT_EQ(token->server_addresses.size(), 2u);
  EXPECT_EQ(token->server_addresses[0].to_string(), "127.0.0.1:40000");
  EXPECT_EQ(token->server_addresses[1].to_string(), "[2001:db8::1]:40001");
  EXPECT_TRUE(token->client_to_server_key == key_from(0x80));
  EXPECT_TRUE(token->server_to_client_key == key_from(0xa0));
  EXPECT_EQ(token->nonce[0], 0x10);
  EXPECT_EQ(token->nonce[23], 0x27);

  auto secret = open_private_token(token->sealed_private, token->protocol_id, token->expire_timestamp, token->nonce,
                                   key_from(0x40));
  ASSERT_TRUE(secret.ok()) << secret.error();
  EXPECT_EQ(secret->client_id, 0x0123456789ABCDEFu);
  EXPECT_EQ(secret->timeout_seconds, 7);
  EXPECT_EQ(secret->server_addresses, token->server_addresses);
  EXPECT_TRUE(secret->client_to_server_key == key_from(0x80));
  EXPECT_TRUE(secret->server_to_client_key == key_from(0xa0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret->user_data.data())), "ann");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret->user_data.data() + 48)), "main");
}

TEST(ConnectToken, WriterRoundTripsIPv4AndIPv6) {
  SecretKey server_key = random_key();
  TokenRequest request = sample_request();
  auto bytes = write_connect_token(request, server_key);
  ASSERT_TRUE(bytes.ok());
  auto token = read_connect_token(*bytes);
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(token->expire_timestamp, 1060u);
  EXPECT_EQ(token->timeout_seconds, 9);
  EXPECT_EQ(token->server_addresses, request.server_addresses);
  EXPECT_EQ(token->server_addresses[1].to_string(), "[fe80::12:3456]:7778");
  auto secret = open_private_token(token->sealed_private, token->protocol_id, token->expire_timestamp, token->nonce,
                                   server_key);
  ASSERT_TRUE(secret.ok()) << secret.error();
  EXPECT_EQ(secret->client_id, 42u);
  EXPECT_EQ(secret->server_addresses, request.server_addresses);
  EXPECT_TRUE(secret->client_to_server_key == token->client_to_server_key);
  EXPECT_EQ(secret->user_data, request.user_data);
  EXPECT_FALSE(open_private_token(token->sealed_private, token->protocol_id, token->expire_timestamp, token->nonce,
                                  random_key()).ok());
}

TEST(ConnectToken, ReaderRefusesMalformedTokens) {
  auto good = *write_connect_token(sample_request(), random_key());
  constexpr size_t kAddressCount = 13 + 8 * 3 + 24 + 1024 + 4;  // after the timeout
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    const char* want;
  } cases[] = {
      {"truncated", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 1); }, "2048 bytes, got 2047"},
      {"empty", [] { return std::vector<uint8_t>{}; }, "got 0"},
      {"wrong_version",
       [&] {
         std::vector<uint8_t> b(good.begin(), good.end());
         b[11] = '1';  // "NETCODE 1.01"
         return b;
       },
       "version"},
      {"no_addresses",
       [&] {
         std::vector<uint8_t> b(good.begin(), good.end());
         b[kAddressCount] = 0;
         return b;
       },
       "server address count 0"},
      {"too_many_addresses",
       [&] {
         std::vector<uint8_t> b(good.begin(), good.end());
         b[kAddressCount] = 33;
         return b;
       },
       "server address count 33"},
      {"unknown_address_type",
       [&] {
         std::vector<uint8_t> b(good.begin(), good.end());
         b[kAddressCount + 4] = 3;
         return b;
       },
       "address type 3"},
      {"address_type_zero",
       [&] {
         std::vector<uint8_t> b(good.begin(), good.end());
         b[kAddressCount + 4] = 0;
         return b;
       },
       "address type 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto token = read_connect_token(c.bytes());
    ASSERT_FALSE(token.ok());
    EXPECT_NE(token.error().find(c.want), std::string::npos) << token.error();
  }
}

// Version, protocol id, expire time, nonce and the sealed part are all covered by the tag: one flipped
// bit anywhere in them and the server cannot open the token.
TEST(ConnectToken, AnyFlippedByteOfTheSealedPartsFailsToOpen) {
  SecretKey server_key = random_key();
  auto good = *write_connect_token(sample_request(), server_key);
  constexpr size_t kCreate = 13 + 8, kNonce = 13 + 24, kEnd = kNonce + 24 + 1024;
  for (size_t at = 0; at < kEnd; ++at) {
    if (at >= kCreate && at < kCreate + 8) continue;  // the create time is the client's, outside the seal
    auto bytes = good;
    bytes[at] ^= 0x01;
    auto token = read_connect_token(bytes);
    if (!token.ok()) continue;  // the version bytes are refused by the reader already
    auto secret = open_private_token(token->sealed_private, token->protocol_id, token->expire_timestamp,
                                     token->nonce, server_key);
    ASSERT_FALSE(secret.ok()) << "flipped byte " << at;
  }
}

TEST(ConnectToken, ClientRefusesTokensOfAnotherProtocolOrExpired) {
  TokenRequest other = sample_request();
  other.protocol_id = 0x1122334455667788;
  struct Case {
    const char* name;
    TokenRequest request;
    uint64_t now;
    const char* want;  // empty: accepted
  } cases[] = {
      {"valid", sample_request(), 1000, ""},
      {"last_second", sample_request(), 1059, ""},
      {"expired", sample_request(), 1060, "expired"},
      {"wrong_protocol_id", other, 1000, "protocol id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto token = read_connect_token(*write_connect_token(c.request, random_key()));
    ASSERT_TRUE(token.ok());
    auto client = Client::create_secure(*token, {c.now, 0});
    if (*c.want == 0) {
      EXPECT_TRUE(client.ok());
    } else {
      ASSERT_FALSE(client.ok());
      EXPECT_NE(client.error().find(c.want), std::string::npos) << client.error();
    }
  }
}

TEST(Address, ParsesAndPrintsBothFamilies) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"127.0.0.1:7777", true}, {"[::1]:80", true}, {"[2001:db8::1]:40001", true},
               {"127.0.0.1", false},     {"::1:80", false},  {"1.2.3.4:65536", false}, {"host:1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = Address::parse(c.text);
    ASSERT_EQ(a.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(a->to_string(), c.text);
    }
  }
  EXPECT_TRUE(Address::parse("0.0.0.0:1")->is_unspecified());
  EXPECT_TRUE(Address::parse("[::]:1")->is_unspecified());
  EXPECT_FALSE(Address::parse("[::1]:1")->is_unspecified());
}

}  // namespace
}  // namespace quarlo::netcode
