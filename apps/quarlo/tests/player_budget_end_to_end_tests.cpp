// End to end over real UDP on 127.0.0.1, through a relay of our own that holds every datagram 75 ms
// each way: two installed players, one hosting 501 items that circle (radius 120 px at 120 px/s), far
// more than the default snapshot budget carries at once, and one joined through the relay, whose
// acknowledgements therefore come several snapshots late. The joined player checks that every item it
// draws lies close to the path its host moved it along shortly before.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "player_install.h"
#include "quarlo/testing/circling_game.h"
#include "test_files.h"

namespace quarlo::player {
namespace {

using testing::free_udp_port;
using testing::HostedRun;
using testing::Install;
using testing::messages;
using testing::read_file;
using testing::RunResult;

// Our own relay on 127.0.0.1: what the client sends goes on to the server, what the server sends
// back to the client, each datagram `hold` after it came. Its thread stops when the relay goes, or
// after five minutes whatever happens.
class DelayingRelay {
 public:
  DelayingRelay(uint16_t server_port, std::chrono::milliseconds hold) : hold_(hold) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0) return;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    server_ = addr;
    server_.sin_port = htons(server_port);
    thread_ = std::thread([this] { run(); });
  }
  ~DelayingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  DelayingRelay(const DelayingRelay&) = delete;
  DelayingRelay& operator=(const DelayingRelay&) = delete;

  uint16_t port() const { return port_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point due;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
  };

  void run() {
    const Clock::time_point give_up = Clock::now() + std::chrono::minutes(5);
    std::optional<sockaddr_in> client;
    std::deque<Held> held;
    std::vector<uint8_t> buffer(2048);
    while (!stop_ && Clock::now() < give_up) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 2) > 0) {
        for (int i = 0; i < 256; ++i) {  // what has come, a bounded batch at a time
          sockaddr_in from{};
          socklen_t len = sizeof(from);
          ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
          if (n < 0) break;
          bool from_server = from.sin_port == server_.sin_port && from.sin_addr.s_addr == server_.sin_addr.s_addr;
          if (!from_server) client = from;
          if (from_server && !client) continue;
          held.push_back(Held{Clock::now() + hold_, from_server ? *client : server_,
                              std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
        }
      }
      while (!held.empty() && held.front().due <= Clock::now()) {
        const Held& d = held.front();
        sendto(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof(d.to));
        held.pop_front();
      }
    }
  }

  std::chrono::milliseconds hold_;
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in server_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once the fields above are made
};

TEST(PlayerBudgetEndToEnd, ItemsOverTheBudgetBehindADelayingRelayAreDrawnWhereTheHostHadThem) {
  Install host, client;
  host.game("name = \"Circles\"\nentry = \"main.lua\"\n", quarlo::testing::kCirclingGame);
  // The joined player watches what it draws against the host's arcs of the last 1.5 s.
  client.game("name = \"Circles\"\nentry = \"main.lua\"\n", "WATCH = true\n" + std::string(quarlo::testing::kCirclingGame));
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  // Each run ends itself once the client has left; the time limits only stop a run that hangs.
  HostedRun hosting(host, "Circles", {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  ASSERT_TRUE(hosting.listening()) << read_file(host.data("Circles") / "player.log");
  DelayingRelay relay(port, std::chrono::milliseconds(75));
  ASSERT_NE(relay.port(), 0);
  RunResult joined = client.run(
      {"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", relay.port()), "--name=bob"});
  RunResult hosted = hosting.result();
  EXPECT_EQ(hosted.exit_code, 0) << hosted.err;
  ASSERT_EQ(joined.exit_code, 0) << joined.err;
  int checks = 0;
  double worst = -1, oldest = -1;
  for (const std::string& m : messages(joined.err))
    if (std::sscanf(m.c_str(), "[main.lua] drawn %d checks, worst %lf px, oldest %lf ticks", &checks, &worst, &oldest) == 3) break;
  ASSERT_GE(worst, 0) << joined.err;
  std::printf("over UDP through the relay: %d checks, worst drawn error %.2f px, oldest place %.0f ticks\n", checks,
              worst, oldest);
  EXPECT_GT(checks, 20);
  EXPECT_LT(worst, 10.0);
}

}  // namespace
}  // namespace quarlo::player
