// events.h: the message bus: kind-named byte messages, queued on publish, delivered at dispatch points.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarlo {

// One queued message: a kind name and a payload, both copied once into one shared, immutable,
// reference-counted block. Copying a BusEvent shares the block (a receiver may keep one past its
// call, and hand it to another thread: the count is atomic).
class BusEvent {
 public:
  BusEvent() = default;
  BusEvent(const BusEvent& other);
  BusEvent(BusEvent&& other) noexcept;
  BusEvent& operator=(BusEvent other) noexcept;
  ~BusEvent();

  static BusEvent make(std::string_view name, std::span<const uint8_t> payload);
  static BusEvent make(std::string_view name, std::string_view text_payload);

  // A message whose payload the caller writes in place (one allocation, no copy) before publishing.
  struct Draft;
  static Draft draft(std::string_view name, size_t payload_size);

  std::string_view name() const { return {name_, name_size_}; }
  std::span<const uint8_t> payload() const { return {payload_, payload_size_}; }
  bool is(std::string_view kind) const { return name() == kind; }

 private:
  struct Block;
  Block* block_ = nullptr;
  const char* name_ = "";
  const uint8_t* payload_ = nullptr;
  uint32_t name_size_ = 0;
  uint32_t payload_size_ = 0;
};

struct BusEvent::Draft {
  BusEvent event;
  std::span<uint8_t> payload;  // writable until the event is published or copied
};

// A bus callback: the data given at subscription and the message, valid for the call.
using BusCallback = void (*)(void* data, const BusEvent& event);

// The run's bus. Publishing only queues; `dispatch` hands every queued message, in publish order, to
// every subscription whose kind is byte-equal, in subscription order. Callbacks may publish (delivered
// at the next dispatch), subscribe (seen by later messages of the running dispatch), unsubscribe and
// dispatch. Single-threaded: other threads reach the loop through the Waker, never through the bus.
class Bus {
 public:
  Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  void publish(std::string_view name, std::span<const uint8_t> payload);
  void publish(std::string_view name, std::string_view text_payload);
  void publish(BusEvent event);

  void subscribe(uint32_t plugin_id, std::string_view name, BusCallback callback, void* data);
  // Removes every subscription of `plugin_id`, keeping the others' order; returns how many went.
  size_t unsubscribe_plugin(uint32_t plugin_id);
  // Whether `plugin_id` holds a subscription of exactly the kind `name`.
  bool has_subscription(uint32_t plugin_id, std::string_view name) const;

  // Stores a plugin's option word: replaces its entry or appends one (first-registration order).
  void set_plugin_flags(uint32_t plugin_id, uint32_t option_word);
  struct PluginWord {
    uint32_t plugin_id;
    uint32_t option_word;
  };
  std::span<const PluginWord> plugin_words() const { return plugin_words_; }

  void dispatch();

  // The pending messages in publish order, read in place; they are still delivered by the next
  // dispatch. While a view lives the bus must not change: publishing, subscribing or dispatching then
  // is a programming error and stops the run.
  class PendingView {
   public:
    explicit PendingView(const Bus& bus);
    PendingView(const PendingView&) = delete;
    PendingView& operator=(const PendingView&) = delete;
    ~PendingView();
    const BusEvent* begin() const { return bus_.queue_.data(); }
    const BusEvent* end() const { return bus_.queue_.data() + bus_.queue_.size(); }
    size_t size() const { return bus_.queue_.size(); }

   private:
    const Bus& bus_;
  };
  PendingView pending() const { return PendingView(*this); }
  bool queue_empty() const { return queue_.empty(); }
  size_t subscription_count() const { return subscriptions_.size(); }

 private:
  struct Subscription {
    std::string name;
    BusCallback callback;
    void* data;
    uint32_t plugin_id;
  };
  struct Target {
    BusCallback callback;
    void* data;
  };
  void check_not_reading(const char* note) const;

  std::vector<Subscription> subscriptions_;  // subscription order
  std::vector<BusEvent> queue_;              // publish order
  std::vector<PluginWord> plugin_words_;     // one per plugin id, first-registration order
  std::vector<Target> scratch_;              // matching callbacks of one message, reused
  std::vector<BusEvent> spare_queue_;        // storage of the last taken queue, reused
  mutable uint32_t readers_ = 0;             // live PendingViews
};

}  // namespace quarlo
