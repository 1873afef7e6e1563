#include "quarlo/netcode/packet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "handshake.h"

namespace quarlo::netcode {
namespace {

SecretKey fixed_key() {
  SecretKey key;
  for (size_t i = 0; i < kKeyBytes; ++i) key.bytes[i] = static_cast<uint8_t>(i * 7);
  return key;
}

// Prefix byte, sequence bytes and size of each sealed type, byte by byte.
TEST(Packet, HeadersByExactBytes) {
  struct Case {
    const char* name;
    PacketType type;
    uint64_t sequence;
    size_t body;
    std::vector<uint8_t> head;  // prefix and sequence
  } cases[] = {
      {"denied", PacketType::Denied, 0, 0, {0x11, 0x00}},
      {"challenge", PacketType::Challenge, 1, kChallengeBodyBytes, {0x12, 0x01}},
      {"response", PacketType::Response, 255, kChallengeBodyBytes, {0x13, 0xff}},
      {"keep_alive", PacketType::KeepAlive, 256, kKeepAliveBodyBytes, {0x24, 0x00, 0x01}},
      {"payload", PacketType::Payload, 1000, 1200, {0x25, 0xe8, 0x03}},
      {"disconnect", PacketType::Disconnect, 0x0102030405060708, 0,
       {0x86, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> body(c.body, 0x5a), packet, opened;
    write_packet(packet, c.type, c.sequence, body, fixed_key());
    ASSERT_EQ(packet.size(), c.head.size() + c.body + kMacBytes);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + c.head.size()), c.head);
    auto header = read_packet_header(packet);
    ASSERT_TRUE(header.ok()) << header.error();
    EXPECT_EQ(header->type, c.type);
    EXPECT_EQ(header->sequence, c.sequence);
    ASSERT_TRUE(open_packet(packet, *header, opened, fixed_key()).ok());
    EXPECT_EQ(opened, body);
  }
}

// The keep-alive's wake-filter byte: type 4 in the low four bits whatever the sequence length.
TEST(Packet, KeepAlivesKeepTypeFourInTheLowBits) {
  for (uint64_t sequence : {0ull, 300ull, 1ull << 40}) {
    std::vector<uint8_t> body(kKeepAliveBodyBytes), packet;
    write_packet(packet, PacketType::KeepAlive, sequence, body, fixed_key());
    EXPECT_EQ(packet[0] & 0x0f, 4);
  }
}

TEST(Packet, TamperedPacketsDoNotOpen) {
  std::vector<uint8_t> body(40, 1), packet, opened;
  write_packet(packet, PacketType::Payload, 9, body, fixed_key());
  struct Case {
    const char* name;
    size_t at;            // byte to flip; SIZE_MAX: none
    uint64_t protocol_id;
    bool other_key;
  } cases[] = {
      {"sealed_body", 5, kProtocolId, false},
      {"tag", 0, kProtocolId, false},  // patched to the last byte below
      {"sequence", 1, kProtocolId, false},
      {"other_protocol_id", SIZE_MAX, kProtocolId + 1, false},
      {"other_key", SIZE_MAX, kProtocolId, true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = packet;
    if (std::string_view(c.name) == "tag") c.at = bytes.size() - 1;
    if (c.at != SIZE_MAX) bytes[c.at] ^= 0x20;
    auto header = read_packet_header(bytes);
    ASSERT_TRUE(header.ok());
    SecretKey key = c.other_key ? random_key() : fixed_key();
    EXPECT_FALSE(open_packet(bytes, *header, opened, key, c.protocol_id).ok());
  }
  // The prefix byte is associated data: a challenge relabelled as a response does not open.
  std::vector<uint8_t> challenge;
  write_packet(challenge, PacketType::Challenge, 4, std::vector<uint8_t>(kChallengeBodyBytes), fixed_key());
  challenge[0] = static_cast<uint8_t>((challenge[0] & 0xf0) | 3);
  auto header = read_packet_header(challenge);
  ASSERT_TRUE(header.ok());
  EXPECT_FALSE(open_packet(challenge, *header, opened, fixed_key()).ok());
}

TEST(Packet, HeaderReaderRefusesBeforeDecrypting) {
  std::vector<uint8_t> keep_alive;
  write_packet(keep_alive, PacketType::KeepAlive, 3, std::vector<uint8_t>(8), fixed_key());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"request_prefix", {0x00, 1, 2, 3}},
      {"type_7", std::vector<uint8_t>(30, 0x17)},
      {"type_15", std::vector<uint8_t>(30, 0x1f)},
      {"no_sequence_bytes", std::vector<uint8_t>(30, 0x05)},
      {"nine_sequence_bytes", std::vector<uint8_t>(30, 0x95)},
      {"shorter_than_a_tag", {0x15, 0x01, 1, 2, 3}},
      {"keep_alive_short_body", std::vector<uint8_t>(keep_alive.begin(), keep_alive.end() - 1)},
      {"payload_over_1200", std::vector<uint8_t>(1 + 1 + 1201 + 16, 0x15)},
      {"datagram_over_1500", std::vector<uint8_t>(1501, 0x15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_packet_header(c.bytes).ok());
  }
}

TEST(ReplayWindow, DuplicatesAndOldPacketsAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint64_t> received;
    uint64_t sequence;
    bool refused;
  } cases[] = {
      {"first", {}, 0, false},
      {"duplicate", {5}, 5, true},
      {"newer", {5}, 6, false},
      {"older_unseen", {5, 9}, 7, false},
      {"just_inside", {1000}, 1000 - 255, false},
      {"too_old", {1000}, 1000 - 256, true},
      {"slot_reused_by_newer", {1000 - 255 + 256}, 1000 - 255, true},
      {"duplicate_after_wrap", {3, 300}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayWindow window;
    for (uint64_t s : c.received) window.advance(s);
    EXPECT_EQ(window.already_received(c.sequence), c.refused);
  }
}

TEST(Requests, LaidOutAtFixedOffsetsAndTheSameSize) {
  ConnectToken token;
  token.protocol_id = 0x1122334455667788;
  token.expire_timestamp = 0x0a0b0c0d;
  token.nonce.fill(0xcc);
  token.sealed_private.fill(0xdd);
  std::vector<uint8_t> secure, unsecure;
  write_secure_request(secure, token);
  ASSERT_EQ(secure.size(), kRequestBytes);
  EXPECT_EQ(secure[0], 0x00);
  EXPECT_EQ(std::memcmp(&secure[1], "NETCODE 1.02\0", 13), 0);
  EXPECT_EQ(secure[14], 0x88);                         // protocol id, low byte first
  EXPECT_EQ(secure[22], 0x0d);                         // expire time
  EXPECT_EQ(secure[30], 0xcc);                         // nonce
  EXPECT_EQ(secure[54], 0xdd);                         // sealed private part
  EXPECT_EQ(secure[kRequestBytes - 1], 0xdd);
  auto read = read_secure_request(secure);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->protocol_id, token.protocol_id);
  EXPECT_EQ(read->expire_timestamp, token.expire_timestamp);

  std::array<uint8_t, 32> public_key;
  public_key.fill(0xee);
  UserData user_data{};
  user_data[0] = 'a';
  write_unsecure_request(unsecure, kProtocolId, 77, public_key, user_data);
  ASSERT_EQ(unsecure.size(), kRequestBytes);
  EXPECT_EQ(unsecure[0], 0x10);
  EXPECT_EQ(unsecure[0] & 0x0f, 0);
  auto hello = read_unsecure_request(unsecure);
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->client_id, 77u);
  EXPECT_EQ(hello->public_key[31], 0xee);
  EXPECT_EQ(hello->user_data[0], 'a');
  // Each reader refuses the other's request, and any other size.
  EXPECT_FALSE(read_secure_request(unsecure).has_value());
  EXPECT_FALSE(read_unsecure_request(secure).has_value());
  EXPECT_FALSE(read_secure_request(std::span(secure).first(kRequestBytes - 1)).has_value());
}

}  // namespace
}  // namespace quarlo::netcode
