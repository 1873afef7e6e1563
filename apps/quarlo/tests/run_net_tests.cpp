/*
 * Checks how the text settings of a network game turn into what a run uses. The early tests cover
 * the parsers on their own: base64, 32-byte keys and socket addresses. The later ones build a
 * small project with a [net] table, set environment variables around it and look at the launch
 * that net_role_from_args or test_run_launch returns. Environment variables are shared by the
 * whole process, so each test that depends on one holds it in a ScopedEnv that must outlive the
 * calls reading it.
 */
#include "quarlo/player/run_net.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::ScopedEnv;

// Writes the high four bits of each byte first, in lower case, so 0x4d gives "4d" and keys typed
// in either case compare equal.
std::string hex_of(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (uint8_t b : bytes) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
  return s;
}

// Padding may be left out but not misplaced. One letter carries only 6 bits, too few for a byte,
// so "T" is refused, while "-_-_" is 62, 63, 62, 63, whose 24 bits regroup as fb ff bf.
TEST(TokenKey, Base64InBothAlphabets) {
  struct Case {
    const char* text;
    std::optional<std::string> want;  // hex
  } cases[] = {
      {"TWFu", "4d616e"}, {"TWE", "4d61"}, {"TWE=", "4d61"}, {"TQ", "4d"}, {"TQ==", "4d"},
      {"T", std::nullopt}, {"TW=E", std::nullopt}, {"-_-_", "fbffbf"}, {"+/+/", "fbffbf"},
      {"", ""}, {"TW E", std::nullopt}, {"T\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = base64_decode(c.text);
    // Both sides are optionals so that empty text, which decodes to no bytes, stays distinct from
    // text that is refused.
    EXPECT_EQ(got ? std::optional<std::string>(hex_of(*got)) : std::nullopt, c.want);
  }
}

// White space around a key is accepted, but not inside it. Hex digits are base64 letters too, so
// 63 of them could still decode, but to 47 bytes, and the length rules them out.
TEST(TokenKey, HexOrBase64OfThirtyTwoBytes) {
  const std::string hex = "000102030405060708090A0B0C0D0E0F101112131415161718191a1b1c1d1e1f";
  const std::string b64 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  const std::string want = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {hex, true}, {"  " + hex + "\n", true}, {b64, true}, {b64.substr(0, b64.size() - 1), true},
      {hex.substr(0, 63), false}, {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},  // 31 bytes
      {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", false},                              // 33 bytes
      {hex.substr(0, 32) + " " + hex.substr(32), false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto key = parse_token_key(c.text);
    ASSERT_EQ(bool(key), c.ok);
    if (key) EXPECT_EQ(hex_of({key->begin(), key->end()}), want);
    else EXPECT_EQ(key.error(), "a key is 32 bytes as 64 hex digits or base64");
  }
}

// A port is required and must fit 16 bits, so 65536 is one too many. IPv6 needs brackets because
// its own colons would hide where the port starts, and host names are not looked up.
TEST(SocketAddress, ReadsIpv4AndBracketedIpv6) {
  EXPECT_EQ(parse_socket_address("1.2.3.4:7777"), (SocketAddress{false, {1, 2, 3, 4}, 7777}));
  auto v6 = parse_socket_address("[::1]:80");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->v6);
  EXPECT_EQ(v6->address[15], 1);
  EXPECT_EQ(v6->port, 80);
  for (const char* bad : {"", "1.2.3.4", "1.2.3.4:", "1.2.3.4:65536", "example.com:80", "::1:80", "[::1]", "1.2.3:80"})
    EXPECT_FALSE(parse_socket_address(bad)) << bad;
}

Project project_with(std::string_view net_table) {
  auto p = parse_project("/games/pong", "name = \"Pong\"\n[net]\n" + std::string(net_table));
  EXPECT_TRUE(p) << p.error();
  return *p;
}

TEST(NetRole, HostJoinOrNone) {
  // Unset here, so that values from the shell running the tests cannot replace the project's
  // settings or the defaults checked below.
  ScopedEnv env{{"QUARLO_NET_PORT", std::nullopt}, {"QUARLO_NET_TOKEN_KEY", std::nullopt},
                {"QUARLO_NET_PUBLIC_ADDR", std::nullopt}, {"QUARLO_NET_MAX_PEERS", std::nullopt}};
  NetArgs host;
  host.host = true;
  NetArgs host_9000 = host;
  host_9000.port = 9000;

  auto on_7000 = net_role_from_args(project_with("port = 7000\nmax_peers = 4\npublic_addr = \"10.0.0.1:7000\"\n"), host);
  ASSERT_TRUE(on_7000) << on_7000.error();
  EXPECT_EQ(on_7000->game_name, "Pong");
  EXPECT_EQ(std::get<HostRole>(on_7000->role),
            (HostRole{SocketAddress{false, {10, 0, 0, 1}, 7000}, 4, 7000, std::nullopt}));

  // The port argument wins over the project's: 9000 is used although the table says 7000.
  auto on_9000 = net_role_from_args(project_with("port = 7000\n"), host_9000);
  ASSERT_TRUE(on_9000);
  EXPECT_EQ(std::get<HostRole>(on_9000->role).port, 9000);
  auto on_default = net_role_from_args(project_with(""), host);
  ASSERT_TRUE(on_default);
  // With an empty table a host gets 8 peers and port 7777, with no public address and no key.
  EXPECT_EQ(std::get<HostRole>(on_default->role), (HostRole{std::nullopt, 8, 7777, std::nullopt}));

  NetArgs join;
  join.join = "host:7777";
  join.name = "Ann";
  auto joining = net_role_from_args(project_with(""), join);
  ASSERT_TRUE(joining);
  EXPECT_EQ(std::get<JoinRole>(joining->role), (JoinRole{"host:7777", std::nullopt, std::nullopt, "Ann"}));

  // A player name alone starts no networking; only the host or join argument picks a role.
  NetArgs name_only;
  name_only.name = "Ann";
  auto alone = net_role_from_args(project_with(""), name_only);
  ASSERT_TRUE(alone);
  EXPECT_TRUE(std::holds_alternative<NoRole>(alone->role));
}

TEST(NetRole, TokenKeyFromTheNamedVariable) {
  const std::string key = std::string(64, 'a');
  NetArgs host;
  host.host = true;
  {
    // The two keys differ so that the first byte shows which variable was read: "aa" gives 0xaa,
    // while the default variable would give 0xbb.
    ScopedEnv env{{"GAME_KEY", key}, {"QUARLO_NET_TOKEN_KEY", std::string(64, 'b')}};
    auto launch = net_role_from_args(project_with("key_env = \"GAME_KEY\"\n"), host);
    ASSERT_TRUE(launch) << launch.error();
    auto got = std::get<HostRole>(launch->role).token_key;
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[0], 0xaa);
  }
  {
    ScopedEnv env{{"QUARLO_NET_TOKEN_KEY", std::string(63, 'c')}};
    auto bad = net_role_from_args(project_with(""), host);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "QUARLO_NET_TOKEN_KEY: a key is 32 bytes as 64 hex digits or base64");
    EXPECT_EQ(bad.error().find("ccc"), std::string::npos);  // the value never shows
    NetArgs none;
    EXPECT_TRUE(net_role_from_args(project_with(""), none));  // read only for --host
  }
  {
    // These bytes are not valid UTF-8; the launch still succeeds, as a host without a key, unlike
    // the malformed text above.
    ScopedEnv env{{"QUARLO_NET_TOKEN_KEY", "\xff\xfe"}};
    auto not_text = net_role_from_args(project_with(""), host);
    ASSERT_TRUE(not_text);
    EXPECT_FALSE(std::get<HostRole>(not_text->role).token_key);
  }
}

TEST(NetRole, OverridesAreReadOnEveryRun) {
  ScopedEnv env{{"QUARLO_NET_PORT", "not-a-port"}};
  // The arguments neither host nor join, yet the bad port still fails the launch, with an error
  // that starts with the variable's name.
  auto r = net_role_from_args(project_with(""), NetArgs{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("QUARLO_NET_PORT", 0), 0u) << r.error();
}

// A test run binds what the player would bind for the same project and environment once either names
// an address, even the player's default; with neither, only loopback.
TEST(NetRole, ATestRunBindsLoopbackUnlessTheProjectOrTheEnvironmentNamesAnAddress) {
  // The environment beats the project, which beats the default. In the second row the project's
  // address equals the player's default, so a test run must tell a named address from an absent
  // one, not compare values.
  struct Case {
    const char* net_table;
    std::optional<std::string> env_bind;
    const char* test_bind;
    const char* player_bind;
  } cases[] = {
      {"", std::nullopt, "127.0.0.1", "0.0.0.0"},
      {"bind = \"0.0.0.0\"\n", std::nullopt, "0.0.0.0", "0.0.0.0"},
      {"bind = \"10.0.0.2\"\n", std::nullopt, "10.0.0.2", "10.0.0.2"},
      {"", "10.0.0.3", "10.0.0.3", "10.0.0.3"},
      {"bind = \"10.0.0.2\"\n", "0.0.0.0", "0.0.0.0", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.net_table) + c.env_bind.value_or("(no QUARLO_NET_BIND)"));
    // Set before both launches, so that the test run and the player resolve the same environment.
    ScopedEnv env{{"QUARLO_NET_BIND", c.env_bind}};
    Project project = project_with(c.net_table);
    auto test = test_run_launch(project);
    ASSERT_TRUE(test) << test.error();
    EXPECT_EQ(test->bind, c.test_bind);
    EXPECT_EQ(test->game_name, "Pong");
    EXPECT_TRUE(std::holds_alternative<NoRole>(test->role));
    auto player = net_role_from_args(project, NetArgs{});
    ASSERT_TRUE(player);
    EXPECT_EQ(player->bind, c.player_bind);
  }
  // A test run takes no role but still refuses a malformed override, as the player's launch does.
  ScopedEnv refused{{"QUARLO_NET_PORT", "not-a-port"}};
  EXPECT_FALSE(test_run_launch(project_with("")));
}

}  // namespace
}  // namespace quarlo::player
