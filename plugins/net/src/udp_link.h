// udp_link.h: the UDP link: a worker thread that wakes the host loop on traffic, or a polled socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link.h"
#include "quarlo/core/result.h"

namespace quarlo {
class Waker;
}

namespace quarlo::net_plugin {

// Keep-alives (packet type 4 in the low four bits of the prefix byte) do not wake the host; anything
// else does, an empty datagram too.
bool datagram_wakes_host(std::span<const uint8_t> payload);

using WakeFilter = bool (*)(std::span<const uint8_t> payload);

// The worker's timing; tests shorten it.
struct UdpTiming {
  double read_timeout = 0.25;  // seconds a blocking receive waits
  double idle_wake = 5.0;      // seconds of quiet after which the worker wakes the host anyway
};

// What the worker may hold for the main thread, in datagrams and payload bytes; past either bound the
// newest are dropped and counted.
inline constexpr size_t kUdpQueueBound = 4096;
inline constexpr size_t kUdpQueueBytes = 4u << 20;

class UdpLink final : public Link {
 public:
  // The error is the system's text; nothing is logged.
  [[nodiscard]] static Result<std::unique_ptr<UdpLink>> open_threaded(const Address& at, std::shared_ptr<Waker> waker,
                                                                      WakeFilter filter, UdpTiming timing = {});
  [[nodiscard]] static Result<std::unique_ptr<UdpLink>> open_polled(const Address& at);
  ~UdpLink() override;

  bool is_threaded() const;
  uint64_t send_failures() const { return send_failures_; }

  void receive(double now, std::vector<Received>& out) override;
  void send(const Address& to, std::span<const uint8_t> bytes) override;
  void close() override;
  Address local_addr() const override { return local_; }
  void set_conditions(const net::LinkConditions&) override {}
  ReceiveQueueStats receive_queue() const override;
  // At least the wall-clock time since the previous step (since the link opened, for the first).
  double session_step(double dt) override;

  struct Worker;

 private:
  UdpLink() = default;
  // While the queue turns datagrams away: one info line a second of `now` with the count.
  void report_drops(uint64_t dropped, double now);
  std::unique_ptr<Worker> worker_;  // threaded form only
  std::vector<uint8_t> buffer_;     // polled form: 1500 bytes
  Address local_;
  std::chrono::steady_clock::time_point stepped_ = std::chrono::steady_clock::now();  // the last session step
  uint64_t send_failures_ = 0;  // for the link's whole life
  int fd_ = -1;                 // -1 once closed
};

}  // namespace quarlo::net_plugin
