// events.cpp: the bus and its shared message blocks.
//
// A message is one heap block: an atomic reference count, then the name bytes, then the payload bytes.
// Publishing allocates that block and nothing else once the queue's storage has grown. A dispatch swaps
// the queue for the spare storage of the previous dispatch, collects each message's callbacks into the
// reused scratch list, and lends that list out while the callbacks run, so a dispatch in steady state
// allocates nothing.
#include "quarlo/core/events.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "quarlo/core/check.h"

namespace quarlo {

struct BusEvent::Block {
  std::atomic<uint32_t> refs;
};

namespace {
constexpr size_t kHead = sizeof(std::max_align_t) > 8 ? sizeof(std::max_align_t) : 8;
static_assert(kHead >= sizeof(std::atomic<uint32_t>));
}  // namespace

BusEvent::Draft BusEvent::draft(std::string_view name, size_t payload_size) {
  QUARLO_CHECK(name.size() <= UINT32_MAX && payload_size <= UINT32_MAX, "bus message above 4 GiB");
  void* raw = ::operator new(kHead + name.size() + payload_size);
  auto* block = new (raw) Block{{1}};
  char* name_at = static_cast<char*>(raw) + kHead;
  if (!name.empty()) std::memcpy(name_at, name.data(), name.size());
  uint8_t* payload_at = reinterpret_cast<uint8_t*>(name_at + name.size());
  Draft d;
  d.event.block_ = block;
  d.event.name_ = name_at;
  d.event.name_size_ = static_cast<uint32_t>(name.size());
  d.event.payload_ = payload_at;
  d.event.payload_size_ = static_cast<uint32_t>(payload_size);
  d.payload = std::span<uint8_t>(payload_at, payload_size);
  return d;
}

BusEvent BusEvent::make(std::string_view name, std::span<const uint8_t> payload) {
  Draft d = draft(name, payload.size());
  if (!payload.empty()) std::memcpy(d.payload.data(), payload.data(), payload.size());
  return std::move(d.event);
}

BusEvent BusEvent::make(std::string_view name, std::string_view text_payload) {
  return make(name, std::span(reinterpret_cast<const uint8_t*>(text_payload.data()), text_payload.size()));
}

BusEvent::BusEvent(const BusEvent& other)
    : block_(other.block_), name_(other.name_), payload_(other.payload_),
      name_size_(other.name_size_), payload_size_(other.payload_size_) {
  if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
}

BusEvent::BusEvent(BusEvent&& other) noexcept
    : block_(other.block_), name_(other.name_), payload_(other.payload_),
      name_size_(other.name_size_), payload_size_(other.payload_size_) {
  other.block_ = nullptr;
  other.name_ = "";
  other.payload_ = nullptr;
  other.name_size_ = 0;
  other.payload_size_ = 0;
}

BusEvent& BusEvent::operator=(BusEvent other) noexcept {
  std::swap(block_, other.block_);
  std::swap(name_, other.name_);
  std::swap(payload_, other.payload_);
  std::swap(name_size_, other.name_size_);
  std::swap(payload_size_, other.payload_size_);
  return *this;
}

BusEvent::~BusEvent() {
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(static_cast<void*>(block_));
  }
}

void Bus::check_not_reading(const char* note) const { QUARLO_CHECK(readers_ == 0, note); }

void Bus::publish(std::string_view name, std::span<const uint8_t> payload) {
  publish(BusEvent::make(name, payload));
}

void Bus::publish(std::string_view name, std::string_view text_payload) {
  publish(BusEvent::make(name, text_payload));
}

void Bus::publish(BusEvent event) {
  check_not_reading("bus published to while its queue is being read");
  queue_.push_back(std::move(event));
}

void Bus::subscribe(uint32_t plugin_id, std::string_view name, BusCallback callback, void* data) {
  check_not_reading("bus subscribed to while its queue is being read");
  QUARLO_CHECK(callback != nullptr, "bus subscription without a callback");
  subscriptions_.push_back(Subscription{std::string(name), callback, data, plugin_id});
}

size_t Bus::unsubscribe_plugin(uint32_t plugin_id) {
  check_not_reading("bus unsubscribed while its queue is being read");
  size_t before = subscriptions_.size();
  std::erase_if(subscriptions_, [plugin_id](const Subscription& s) { return s.plugin_id == plugin_id; });
  return before - subscriptions_.size();
}

bool Bus::has_subscription(uint32_t plugin_id, std::string_view name) const {
  return std::any_of(subscriptions_.begin(), subscriptions_.end(),
                     [&](const Subscription& s) { return s.plugin_id == plugin_id && s.name == name; });
}

void Bus::set_plugin_flags(uint32_t plugin_id, uint32_t option_word) {
  for (PluginWord& w : plugin_words_) {
    if (w.plugin_id == plugin_id) {
      w.option_word = option_word;
      return;
    }
  }
  plugin_words_.push_back(PluginWord{plugin_id, option_word});
}

void Bus::dispatch() {
  check_not_reading("bus dispatched while its queue is being read");
  if (queue_.empty()) return;
  std::vector<BusEvent> taken = std::move(queue_);
  queue_ = std::move(spare_queue_);
  queue_.clear();
  spare_queue_ = {};
  for (const BusEvent& event : taken) {
    scratch_.clear();
    std::string_view name = event.name();
    for (const Subscription& s : subscriptions_)
      if (s.name.size() == name.size() && std::memcmp(s.name.data(), name.data(), name.size()) == 0)
        scratch_.push_back(Target{s.callback, s.data});
    if (scratch_.empty()) continue;
    // Lent out while the callbacks run: they may dispatch again, which then uses a list of its own.
    std::vector<Target> targets = std::move(scratch_);
    scratch_ = {};
    for (const Target& t : targets) t.callback(t.data, event);
    scratch_ = std::move(targets);
  }
  taken.clear();
  if (taken.capacity() > spare_queue_.capacity()) spare_queue_ = std::move(taken);
}

Bus::PendingView::PendingView(const Bus& bus) : bus_(bus) { ++bus_.readers_; }
Bus::PendingView::~PendingView() { --bus_.readers_; }

}  // namespace quarlo
