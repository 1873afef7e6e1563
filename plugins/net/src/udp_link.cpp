// udp_link.cpp: the UDP link over an IPv4 socket.
//
// Threaded form: the worker owns a duplicate of the socket, blocks on it with the read timeout, takes
// whatever has arrived (up to 32 datagrams a system call) and hands it to the main thread through one
// bounded queue: past 4,096 waiting datagrams or 4 MiB of payload the newest are dropped and counted, so
// a flood cannot grow memory. A datagram the wake filter accepts wakes the host unless a wake is already
// owed since the main thread last took from the queue (a flood then costs one wake a frame, not one a
// datagram); an idle stretch wakes it too. The main thread only sends on its own handle and takes from
// the queue, at most 256 per receive, waking the host again when some remain; while datagrams are being
// dropped it writes one info line a second with the count. Polled form: the main thread reads a
// non-blocking socket itself, at most 256 attempts.
#include "udp_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "quarlo/core/waker.h"
#include "quarlo/log/log.h"

namespace quarlo::net_plugin {
namespace {

constexpr const char* kTarget = "net";
constexpr size_t kBufferBytes = 1500;
constexpr unsigned kWorkerBatch = 32;         // datagrams the worker takes in one system call
constexpr int kSocketReceiveBytes = 1 << 20;  // asked of the system; it may grant less
constexpr double kDropLinePeriod = 1.0;  // seconds of the session clock between two drop lines

std::string errno_text(int e) { return std::strerror(e); }

// The system's text for the failure at hand, after giving the socket back.
Err<std::string> closed_with_errno(int fd) {
  int e = errno;
  ::close(fd);
  return err(errno_text(e));
}

sockaddr_in to_sockaddr(const Address& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_port = htons(a.port);
  std::memcpy(&s.sin_addr.s_addr, a.ip.data(), 4);
  return s;
}

Address from_sockaddr(const sockaddr_in& s) {
  Address a;
  std::memcpy(a.ip.data(), &s.sin_addr.s_addr, 4);
  a.port = ntohs(s.sin_port);
  return a;
}

// A bound IPv4 socket and the address it ended up on.
Result<std::pair<int, Address>> bind_socket(const Address& at) {
  if (at.family != Address::Family::V4) return err(std::string("only IPv4 addresses can be bound"));
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(errno_text(errno));
  sockaddr_in s = to_sockaddr(at);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) {
    return closed_with_errno(fd);
  }
  sockaddr_in got{};
  socklen_t len = sizeof got;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &len) != 0) {
    return closed_with_errno(fd);
  }
  return std::pair<int, Address>{fd, from_sockaddr(got)};
}

bool is_reset(int e) { return e == ECONNRESET || e == ECONNREFUSED; }
bool is_quiet(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT || e == EINTR; }

}  // namespace

bool datagram_wakes_host(std::span<const uint8_t> payload) { return payload.empty() || (payload[0] & 0x0F) != 4; }

// What the worker thread and the link share: the queue (under its mutex) and the stop flag.
struct Shared {
  std::mutex mutex;
  std::deque<Received> queue;  // guarded by mutex
  size_t bytes = 0;            // payload bytes in the queue; guarded by mutex
  uint64_t arrived = 0;        // guarded by mutex
  uint64_t dropped = 0;        // guarded by mutex
  bool wake_owed = false;      // a wake went out that no receive has answered yet; guarded by mutex
  std::atomic<bool> stop{false};

  // The worker's side, for one system call's datagrams (each with whether the wake filter accepts
  // it): those without room are counted instead. True when the host should be woken.
  bool push(std::span<Received> batch, std::span<const bool> wakes) {
    std::lock_guard lock(mutex);
    bool wake = false;
    for (size_t i = 0; i < batch.size(); ++i) {
      ++arrived;
      if (queue.size() >= kUdpQueueBound || bytes + batch[i].bytes.size() > kUdpQueueBytes) {
        ++dropped;
        continue;
      }
      bytes += batch[i].bytes.size();
      queue.push_back(std::move(batch[i]));
      wake = wake || wakes[i];
    }
    if (!wake || wake_owed) return false;
    wake_owed = true;
    return true;
  }
};

struct UdpLink::Worker {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Waker> waker;
  std::thread thread;
  uint64_t dropped_reported = 0;         // main thread only
  std::optional<double> last_drop_line;  // main thread only: the session clock at the last one
};

namespace {

void udp_worker(int fd, std::shared_ptr<Shared> shared, std::shared_ptr<Waker> waker, WakeFilter filter,
                UdpTiming timing) {
  std::vector<uint8_t> buffers(size_t{kWorkerBatch} * kBufferBytes);
  std::array<sockaddr_in, kWorkerBatch> froms{};
  std::array<iovec, kWorkerBatch> iovs{};
  std::array<mmsghdr, kWorkerBatch> headers{};
  std::vector<Received> batch;
  bool wakes[kWorkerBatch] = {};
  auto last_activity = std::chrono::steady_clock::now();
  auto idle = std::chrono::duration<double>(timing.idle_wake);
  while (!shared->stop.load()) {
    for (unsigned i = 0; i < kWorkerBatch; ++i) {
      iovs[i] = {buffers.data() + size_t{i} * kBufferBytes, kBufferBytes};
      headers[i] = {};
      headers[i].msg_hdr.msg_name = &froms[i];
      headers[i].msg_hdr.msg_namelen = sizeof froms[i];
      headers[i].msg_hdr.msg_iov = &iovs[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    // Blocks (up to the read timeout) for the first datagram, then takes what else is already there.
    int got = ::recvmmsg(fd, headers.data(), kWorkerBatch, MSG_WAITFORONE, nullptr);
    if (got > 0) {
      last_activity = std::chrono::steady_clock::now();
      batch.clear();
      for (int i = 0; i < got; ++i) {
        const uint8_t* data = buffers.data() + size_t(i) * kBufferBytes;
        batch.push_back(Received{from_sockaddr(froms[i]), std::vector<uint8_t>(data, data + headers[i].msg_len)});
        wakes[i] = filter ? filter(batch.back().bytes) : true;
      }
      if (shared->push(batch, std::span<const bool>(wakes, batch.size())) && waker) waker->wake();
      continue;
    }
    if (got == 0) continue;
    int e = errno;
    if (is_quiet(e)) {
      auto now = std::chrono::steady_clock::now();
      if (now - last_activity >= idle) {
        last_activity = now;
        if (waker) waker->wake();
      }
      continue;
    }
    if (is_reset(e)) continue;
    if (!shared->stop.load()) QLOG(Warn, kTarget, "[net] udp receive failed: {}", errno_text(e));
    break;
  }
  ::close(fd);
}

}  // namespace

Result<std::unique_ptr<UdpLink>> UdpLink::open_threaded(const Address& at, std::shared_ptr<Waker> waker,
                                                        WakeFilter filter, UdpTiming timing) {
  auto bound = bind_socket(at);
  if (!bound) return err(std::move(bound.error()));
  auto [fd, local] = *bound;
  timeval tv{};
  auto micros = static_cast<long>(timing.read_timeout * 1e6);
  tv.tv_sec = micros / 1'000'000;
  tv.tv_usec = micros % 1'000'000;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return closed_with_errno(fd);
  }
  // Room for a burst while the worker is descheduled; the system caps it at its own limit.
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketReceiveBytes, sizeof kSocketReceiveBytes);
  int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup_fd < 0) {
    return closed_with_errno(fd);
  }
  auto link = std::unique_ptr<UdpLink>(new UdpLink());
  link->fd_ = fd;
  link->local_ = local;
  link->worker_ = std::make_unique<Worker>();
  link->worker_->shared = std::make_shared<Shared>();
  link->worker_->waker = waker;
  try {
    link->worker_->thread = std::thread(udp_worker, dup_fd, link->worker_->shared, waker, filter, timing);
  } catch (const std::system_error& e) {
    ::close(dup_fd);
    link->worker_.reset();
    return err(std::string(e.what()));
  }
  pthread_setname_np(link->worker_->thread.native_handle(), "quarlo-udp");
  return link;
}

Result<std::unique_ptr<UdpLink>> UdpLink::open_polled(const Address& at) {
  auto bound = bind_socket(at);
  if (!bound) return err(std::move(bound.error()));
  auto [fd, local] = *bound;
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return closed_with_errno(fd);
  }
  auto link = std::unique_ptr<UdpLink>(new UdpLink());
  link->fd_ = fd;
  link->local_ = local;
  link->buffer_.assign(kBufferBytes, 0);
  return link;
}

UdpLink::~UdpLink() { close(); }

bool UdpLink::is_threaded() const { return worker_ != nullptr; }

ReceiveQueueStats UdpLink::receive_queue() const {
  if (!worker_) return {};
  std::lock_guard lock(worker_->shared->mutex);
  const Shared& s = *worker_->shared;
  return {s.queue.size(), s.bytes, s.arrived, s.dropped};
}

void UdpLink::receive(double now, std::vector<Received>& out) {
  if (worker_) {
    Shared& shared = *worker_->shared;
    bool more = false;
    uint64_t dropped = 0;
    {
      std::lock_guard lock(shared.mutex);
      for (size_t i = 0; i < kMaxReceivePerUpdate && !shared.queue.empty(); ++i) {
        shared.bytes -= shared.queue.front().bytes.size();
        out.push_back(std::move(shared.queue.front()));
        shared.queue.pop_front();
      }
      more = !shared.queue.empty();
      shared.wake_owed = more;  // the wake below stands for what is left
      dropped = shared.dropped;
    }
    if (more && worker_->waker) worker_->waker->wake();
    report_drops(dropped, now);
    return;
  }
  if (fd_ < 0) return;
  for (size_t attempt = 0; attempt < kMaxReceivePerUpdate; ++attempt) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd_, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) {
      out.push_back(Received{from_sockaddr(from), std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + n)});
      continue;
    }
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK) return;
    if (is_reset(e) || e == EINTR) continue;
    QLOG(Warn, kTarget, "[net] udp receive failed: {}", errno_text(e));
    return;
  }
}

double UdpLink::session_step(double dt) {
  auto now = std::chrono::steady_clock::now();
  double wall = std::chrono::duration<double>(now - stepped_).count();
  stepped_ = now;
  return std::max(dt, wall);
}

void UdpLink::report_drops(uint64_t dropped, double now) {
  Worker& w = *worker_;
  if (dropped == w.dropped_reported) return;
  if (w.last_drop_line && now >= *w.last_drop_line && now - *w.last_drop_line < kDropLinePeriod) return;
  QLOG(Info, kTarget, "[net] udp receive queue full: dropped {} datagrams ({} since the link opened)",
       dropped - w.dropped_reported, dropped);
  w.dropped_reported = dropped;
  w.last_drop_line = now;
}

void UdpLink::send(const Address& to, std::span<const uint8_t> bytes) {
  if (fd_ < 0) return;
  std::string failure;
  if (to.family != Address::Family::V4) {
    failure = "not an IPv4 address";
  } else {
    sockaddr_in s = to_sockaddr(to);
    ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&s), sizeof s);
    if (n >= 0) return;
    failure = errno_text(errno);
  }
  ++send_failures_;
  if ((send_failures_ & (send_failures_ - 1)) == 0)
    QLOG(Warn, kTarget, "[net] udp send to {} failed ({} so far): {}", to.to_string(), send_failures_, failure);
}

void UdpLink::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (worker_) {
    std::unique_ptr<Worker> w = std::move(worker_);
    w->shared->stop.store(true);
    if (w->thread.joinable()) w->thread.join();
  }
}

}  // namespace quarlo::net_plugin
