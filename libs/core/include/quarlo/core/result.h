// result.h: a value or an error (by default a message), the return type of every fallible call.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "quarlo/core/check.h"

namespace quarlo {

// The error half of a Result, made with `err(...)`: `return err(fmt::format("..."));`.
template <class E>
struct Err {
  E value;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}
inline Err<std::string> err(const char* message) { return Err<std::string>{message}; }

// Result<T, E>: holds a T or an E. Reading the wrong half is a programming error and stops the run.
// Marked [[nodiscard]]: dropping one takes an explicit `(void)` cast with a comment saying why.
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class G>
  Result(Err<G> e) : v_(std::in_place_index<1>, E(std::move(e.value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { QUARLO_CHECK(ok(), "Result::value on an error"); return std::get<0>(v_); }
  const T& value() const& { QUARLO_CHECK(ok(), "Result::value on an error"); return std::get<0>(v_); }
  T&& value() && { QUARLO_CHECK(ok(), "Result::value on an error"); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { QUARLO_CHECK(!ok(), "Result::error on a value"); return std::get<1>(v_); }
  const E& error() const& { QUARLO_CHECK(!ok(), "Result::error on a value"); return std::get<1>(v_); }
  E&& error() && { QUARLO_CHECK(!ok(), "Result::error on a value"); return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& { return ok() ? std::get<0>(v_) : T(std::forward<U>(fallback)); }
  // Equal to a value when it holds an equal one, as an optional compares.
  friend bool operator==(const Result& r, const T& v) { return r.ok() && std::get<0>(r.v_) == v; }

 private:
  std::variant<T, E> v_;
};

// Result<void, E>: success carries nothing. `return {};` succeeds.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Err<G> e) : error_(E(std::move(e.value))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  E& error() & { QUARLO_CHECK(failed_, "Result::error on a success"); return error_; }
  const E& error() const& { QUARLO_CHECK(failed_, "Result::error on a success"); return error_; }
  E&& error() && { QUARLO_CHECK(failed_, "Result::error on a success"); return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace quarlo
