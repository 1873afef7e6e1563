// plugin_state.h: a plugin's boxed state: one heap value with the identity and full name of its type.
#pragma once

#include <string_view>
#include <utility>

// Outside namespace quarlo on purpose: the compiler spells T relative to the enclosing namespace of the
// function, so only here does it print the full name.
namespace quarlo_type_name {
template <class T>
constexpr std::string_view of() {
  std::string_view f = __PRETTY_FUNCTION__;  // "... of() [with T = X; ...]" (GCC) or "[T = X]" (Clang)
  size_t start = f.find("T = ") + 4;
  size_t end = f.find_first_of(";]", start);
  return f.substr(start, end - start);
}
}  // namespace quarlo_type_name

namespace quarlo {

// The full name of T as the compiler spells it ("quarlo::script::ScriptState"), or the name a state
// type gives itself in `kStateTypeName` (the name its messages are known by).
template <class T>
constexpr std::string_view type_name() {
  if constexpr (requires { T::kStateTypeName; })
    return T::kStateTypeName;
  else
    return quarlo_type_name::of<T>();
}

// One per state type: its identity is the address of this record.
struct StateType {
  std::string_view name;
  void (*destroy)(void* value);
};

template <class T>
inline constexpr StateType state_type_of{type_name<T>(), [](void* value) { delete static_cast<T*>(value); }};

// Owns the value. The default is the empty state, of no type of its own.
class PluginState {
 public:
  PluginState() = default;
  template <class T, class... Args>
  static PluginState make(Args&&... args) {
    return PluginState(new T(std::forward<Args>(args)...), &state_type_of<T>);
  }
  PluginState(PluginState&& other) noexcept : value_(other.value_), type_(other.type_) {
    other.value_ = nullptr;
    other.type_ = nullptr;
  }
  PluginState& operator=(PluginState&& other) noexcept {
    if (this != &other) {
      reset();
      std::swap(value_, other.value_);
      std::swap(type_, other.type_);
    }
    return *this;
  }
  PluginState(const PluginState&) = delete;
  PluginState& operator=(const PluginState&) = delete;
  ~PluginState() { reset(); }

  // The value when it is a T, else nullptr.
  template <class T>
  T* get() const {
    return type_ == &state_type_of<T> ? static_cast<T*>(value_) : nullptr;
  }
  bool empty() const { return type_ == nullptr; }
  std::string_view held_type_name() const { return type_ ? type_->name : std::string_view("(empty)"); }

 private:
  PluginState(void* value, const StateType* type) : value_(value), type_(type) {}
  void reset() {
    if (type_) type_->destroy(value_);
    value_ = nullptr;
    type_ = nullptr;
  }
  void* value_ = nullptr;
  const StateType* type_ = nullptr;  // nullptr: the empty state
};

}  // namespace quarlo
