// sim_network.cpp: loss, duplication, delay and reordering drawn from one generator in a fixed order
// (loss, duplication, then per copy delay and reordering), so a seed fixes the whole run.
#include "sim_network.h"

#include <algorithm>

namespace quarlo::net_plugin {
namespace {

// Holds the datagrams of all endpoints in one queue: send decides each one's fate and stamps its
// delivery time, and receive hands an endpoint what is due. MemoryLink puts a session's clock on
// that shared timeline. All endpoints draw from the same generator, so the order of their sends
// shapes a run as much as the seed.
constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ull;
const net::LinkConditions kPerfect{};

}  // namespace

SimNetwork::SimNetwork(uint64_t seed, uint64_t origin_ns) : state_(seed ^ kGolden), origin_ns_(origin_ns) {
  // Xorshift never leaves zero, which a seed equal to kGolden would produce.
  if (state_ == 0) state_ = 1;
}

double SimNetwork::next_unit() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  // The largest value is (2^53 - 1) / 2^53, so the result stays below 1.
  return static_cast<double>(state_ >> 11) / 9007199254740992.0;
}

void SimNetwork::set_conditions(const Address& addr, const net::LinkConditions& conditions) {
  conditions_[addr] = conditions;
}

const net::LinkConditions& SimNetwork::conditions_of(const Address& addr) const {
  auto it = conditions_.find(addr);
  return it == conditions_.end() ? kPerfect : it->second;
}

void SimNetwork::send(double now, const Address& from, const Address& to, std::span<const uint8_t> payload) {
  const net::LinkConditions& a = conditions_of(from);
  const net::LinkConditions& b = conditions_of(to);
  // The datagram must survive both ends: losses of 0.1 and 0.2 give 1 - 0.9 * 0.8 = 0.28.
  double p = 1.0 - (1.0 - std::clamp(a.loss, 0.0, 1.0)) * (1.0 - std::clamp(b.loss, 0.0, 1.0));
  if (next_unit() < p) {
    ++dropped_;
    return;
  }
  int copies = next_unit() < std::max(a.dup, b.dup) ? 2 : 1;
  double latency = a.latency_ms + b.latency_ms;
  for (int i = 0; i < copies; ++i) {
    // With latency 50 and jitter 10 in total, a draw of 0 gives 40 ms and 0.5 gives 50 ms.
    double delay = std::max(latency + (2.0 * next_unit() - 1.0) * (a.jitter_ms + b.jitter_ms), 0.0);
    // A reordered copy waits at least latency plus 1 ms: a delay of 45 becomes 50 + 1 + 45 = 96.
    if (next_unit() < std::max(a.reorder, b.reorder)) delay = latency + 1.0 + delay;
    // Counts copies, so a duplicated send adds 2, while dropped_ counts whole sends.
    ++sent_;
    queue_.push_back(SimDatagram{std::vector<uint8_t>(payload.begin(), payload.end()), now + delay / 1000.0, from, to,
                                 sent_});
  }
}

std::vector<Received> SimNetwork::receive(double now, const Address& addr, size_t limit) {
  std::vector<SimDatagram> taken;
  auto keep = queue_.begin();
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (taken.size() < limit && it->to == addr && it->deliver_at <= now) {
      taken.push_back(std::move(*it));
    } else {
      // Kept datagrams slide forward in place and in order; the test avoids moving one onto
      // itself.
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
  }
  queue_.erase(keep, queue_.end());
  // Sorting follows the limit: with three due and a limit of 2, the third queued waits even if its
  // time is earliest.
  std::stable_sort(taken.begin(), taken.end(), [](const SimDatagram& x, const SimDatagram& y) {
    return x.deliver_at != y.deliver_at ? x.deliver_at < y.deliver_at : x.seq < y.seq;
  });
  delivered_ += taken.size();
  std::vector<Received> out;
  out.reserve(taken.size());
  for (SimDatagram& d : taken) out.push_back(Received{d.from, std::move(d.payload)});
  return out;
}

void SimNetwork::leave(const Address& addr) {
  std::erase_if(queue_, [&](const SimDatagram& d) { return d.to == addr; });
}

Address sim_address(uint32_t network, uint32_t endpoint) {
  // Network 0x010203 gives 10.1.2.3. Endpoint 65534 gets port 65535 and 65535 wraps to port 1, so
  // port 0 never occurs.
  return Address::v4(10, static_cast<uint8_t>(network >> 16), static_cast<uint8_t>(network >> 8),
                     static_cast<uint8_t>(network), static_cast<uint16_t>(endpoint % 65535 + 1));
}

MemoryLink::MemoryLink(std::shared_ptr<SimNetwork> network, const Address& addr, const net::LinkConditions& conditions,
                       double start)
    : now_(start), start_(start), addr_(addr), network_(std::move(network)) {
  network_->set_conditions(addr_, conditions);
}

void MemoryLink::receive(double now, std::vector<Received>& out) {
  now = start_ + now;
  // Recorded even when closed; send has no time of its own and stamps datagrams with this.
  now_ = now;
  if (!open_) return;
  for (Received& r : network_->receive(now, addr_, kMaxReceivePerUpdate)) out.push_back(std::move(r));
}

void MemoryLink::send(const Address& to, std::span<const uint8_t> bytes) {
  if (open_) network_->send(now_, addr_, to, bytes);
}

void MemoryLink::close() {
  open_ = false;
  // Only datagrams addressed to this link are discarded; those it sent earlier still arrive.
  network_->leave(addr_);
}

void MemoryLink::set_conditions(const net::LinkConditions& conditions) { network_->set_conditions(addr_, conditions); }

}  // namespace quarlo::net_plugin
