// delaying_relay.h: a UDP relay of our own on 127.0.0.1 that holds every datagram a while each way, and
// two installed players run through it, for the player's end-to-end tests of a joined player far from
// its host.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "player_install.h"

namespace quarlo::player::testing {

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

// The runs of two installed players of the game `name` over UDP on 127.0.0.1: one hosting, one joined to
// it through a relay that holds every datagram `hold` each way. Each run ends itself (its game leaves or
// quits); the time limits only stop a run that hangs.
struct RelayedRuns {
  std::string failure;  // why the players could not be run; empty when they ran
  RunResult hosted, joined;
};
inline RelayedRuns run_through_relay(std::string_view name, std::string_view host_lua, std::string_view client_lua,
                                     std::chrono::milliseconds hold) {
  RelayedRuns out;
  Install host, client;
  const std::string project = fmt::format("name = \"{}\"\nentry = \"main.lua\"\n", name);
  host.game(project, host_lua);
  client.game(project, client_lua);
  host.env["QUARLO_NET_BIND"] = "127.0.0.1";
  uint16_t port = free_udp_port();
  HostedRun hosting(host, name, {"--headless", "--max-seconds=300", "--host", fmt::format("--port={}", port)});
  if (!hosting.listening()) {
    out.failure = "the host did not listen: " + read_file(host.data(name) / "player.log");
    return out;
  }
  DelayingRelay relay(port, hold);
  if (relay.port() == 0) {
    out.failure = "the relay did not open";
    return out;
  }
  out.joined =
      client.run({"--headless", "--max-seconds=300", fmt::format("--join=127.0.0.1:{}", relay.port()), "--name=bob"});
  out.hosted = hosting.result();
  return out;
}

}  // namespace quarlo::player::testing
