#include "quarlo/player/args.h"

#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include "quarlo/core/number_text.h"

namespace quarlo::player {
namespace {

// The command as one line: "help", "version", "rejected: <message>", or the run with its set fields.
std::string describe(const PlayerCommand& cmd) {
  using K = PlayerCommand::Kind;
  if (cmd.kind == K::Help) return "help";
  if (cmd.kind == K::Version) return "version";
  if (cmd.kind == K::Rejected) return "rejected: " + cmd.message;
  const PlayerConfig& c = cmd.config;
  std::string s = cmd.kind == K::ErrorSceneRun ? "error-scene" : "run";
  if (c.headless) s += " headless";
  if (c.mute) s += " mute";
  if (c.max_frames) s += fmt::format(" frames={}", *c.max_frames);
  if (c.max_seconds) s += " seconds=" + number_text(*c.max_seconds);
  if (c.net.host) s += " host";
  if (c.net.port) s += fmt::format(" port={}", *c.net.port);
  if (c.net.join) s += " join=" + *c.net.join;
  if (c.net.token) s += " token=" + *c.net.token;
  if (c.net.room) s += " room=" + *c.net.room;
  if (c.net.name) s += " name=" + *c.net.name;
  return s;
}

TEST(PlayerArgs, EachFlagAndEachRejection) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, "run"},
      {{"--headless", "--mute"}, "run headless mute"},
      {{"--max-frames=+5"}, "run frames=5"},
      {{"--max-frames=10", "--max-frames=20"}, "run frames=20"},
      {{"--max-frames=18446744073709551615"}, "run frames=18446744073709551615"},
      {{"--max-frames=18446744073709551616"}, "rejected: --max-frames expects a whole number > 0, got \"18446744073709551616\""},
      {{"--max-frames=0"}, "rejected: --max-frames expects a whole number > 0, got \"0\""},
      {{"--max-frames=-3"}, "rejected: --max-frames expects a whole number > 0, got \"-3\""},
      {{"--max-frames= 5"}, "rejected: --max-frames expects a whole number > 0, got \" 5\""},
      {{"--max-frames="}, "rejected: --max-frames expects a whole number > 0, got \"\""},
      {{"--max-seconds=1e-3"}, "run seconds=0.001"},
      {{"--max-seconds=+2.5"}, "run seconds=2.5"},
      {{"--max-seconds=.5"}, "run seconds=0.5"},
      {{"--max-seconds=0"}, "rejected: --max-seconds expects a number > 0, got \"0\""},
      {{"--max-seconds=inf"}, "rejected: --max-seconds expects a number > 0, got \"inf\""},
      {{"--max-seconds=nan"}, "rejected: --max-seconds expects a number > 0, got \"nan\""},
      {{"--max-seconds=-1"}, "rejected: --max-seconds expects a number > 0, got \"-1\""},
      {{"--max-seconds=+-1"}, "rejected: --max-seconds expects a number > 0, got \"+-1\""},
      {{"--max-seconds=2s"}, "rejected: --max-seconds expects a number > 0, got \"2s\""},
      {{"-psn_0_12345", "--mute"}, "run mute"},
      {{"--error-scene"}, "error-scene"},
      {{"--headless", "--error-scene", "--error-scene"}, "error-scene headless"},
      {{"--bogus"}, "rejected: unknown argument \"--bogus\""},
      {{"--join"}, "rejected: unknown argument \"--join\""},
      {{"-headless"}, "rejected: unknown argument \"-headless\""},
      // --help and --version answer at once; what comes before them is still read.
      {{"--help", "--bogus"}, "help"},
      {{"-h"}, "help"},
      {{"--bogus", "--help"}, "rejected: unknown argument \"--bogus\""},
      {{"--version", "--bogus"}, "version"},
      {{"-V"}, "version"},
      {{"--bogus", "--version"}, "rejected: unknown argument \"--bogus\""},
      {{"--port=9000", "--help"}, "help"},
      // Network flags and their group rules.
      {{"--host", "--port=9000"}, "run host port=9000"},
      {{"--port=0", "--host"}, "run host port=0"},
      {{"--host", "--port=65536"}, "rejected: --port expects a port 0..65535, got \"65536\""},
      {{"--host", "--port=x"}, "rejected: --port expects a port 0..65535, got \"x\""},
      {{"--port=9000"}, "rejected: --port goes with --host"},
      {{"--join=a:1", "--token=t", "--room=r", "--name=Ann"}, "run join=a:1 token=t room=r name=Ann"},
      {{"--join=a:1", "--join=b:2"}, "run join=b:2"},
      {{"--name=Ann"}, "run name=Ann"},
      {{"--join="}, "rejected: --join expects a value"},
      // A port outside 1..65535 is refused; an address without one is left to the join, which says so.
      {{"--join=127.0.0.1:99999"}, "rejected: --join expects a port 1..65535, got \"99999\""},
      {{"--join=127.0.0.1:0"}, "rejected: --join expects a port 1..65535, got \"0\""},
      {{"--join=a:"}, "rejected: --join expects a port 1..65535, got \"\""},
      {{"--join=a:http"}, "rejected: --join expects a port 1..65535, got \"http\""},
      {{"--join=a:65535"}, "run join=a:65535"},
      {{"--join=[::1]:7777"}, "run join=[::1]:7777"},
      {{"--join=localhost"}, "run join=localhost"},
      {{"--join=[::1]"}, "run join=[::1]"},
      {{"--join=a:1", "--room="}, "rejected: --room expects a value"},
      {{"--token=t"}, "rejected: --token and --room go with --join=ADDR"},
      {{"--room=r", "--join=a:1"}, "run join=a:1 room=r"},
      {{"--host", "--join=a:1"}, "rejected: --host and --join exclude each other"},
      {{"--join=a:1", "--host"}, "rejected: --host and --join exclude each other"},
      {{"--host", "--mute", "--join=a:1", "--bogus"}, "rejected: --host and --join exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    EXPECT_EQ(describe(parse_player_args(c.args)), c.want);
  }
}

TEST(PlayerArgs, LiteralsEscapeWhatCannotBePrinted) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x1b[1m\x7f", "\"\\u{1b}[1m\\u{7f}\""},
      {"Caf\xc3\xa9 \xe2\x98\x85", "\"Caf\xc3\xa9 \xe2\x98\x85\""},  // letters and symbols stay
      {"a\xc2\xa0" "b\xe2\x80\x8b", "\"a\\u{a0}b\\u{200b}\""},      // no-break space, zero-width space
      {"\xcc\x81" "a\xcc\x81", "\"\\u{301}a\xcc\x81\""},           // a combining mark without a base
      {"\xff", "\"\xef\xbf\xbd\""},                                 // an ill-formed byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(literal_text(c.text), c.want);
  }
}

TEST(PlayerArgs, UsageTextAsStored) {
  EXPECT_EQ(usage_text.size(), 718u);
  size_t lines = 0;
  for (char c : usage_text) lines += c == '\n';
  EXPECT_EQ(lines, 16u);
  EXPECT_EQ(usage_text.back(), '\n');
  EXPECT_EQ(usage_text.substr(0, 23), "usage: <game> [flags]\n\n");
}

TEST(PlayerArgs, VersionLineNamesThisBuild) {
  std::string v = version_text();
  EXPECT_TRUE(std::regex_match(v, std::regex("quarlo-player 0\\.1\\.0 commit ([0-9a-f]{12}|unknown) features [a-z,]+")))
      << v;
  EXPECT_EQ(v.substr(v.rfind(' ') + 1), build_features());
}

}  // namespace
}  // namespace quarlo::player
