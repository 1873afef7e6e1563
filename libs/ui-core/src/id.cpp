// Element ids: 64-bit FNV-1a of the label's bytes (or of n's eight bytes, lowest first), seeded by the
// innermost id scope or, with none open, the offset basis. Pushing an id made in the enclosing scope
// chains scopes. 0 is never an id: a hash of 0 becomes 1.
#include "quarlo/ui_core/ui_context.h"

#include <cstdint>

#include "quarlo/core/check.h"

namespace quarlo::ui {
namespace {

constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

uint64_t fnv1a(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

uint64_t scoped_hash(const std::vector<uint64_t>& id_stack, const uint8_t* p, size_t n) {
  uint64_t h = fnv1a(id_stack.empty() ? kFnvBasis : id_stack.back(), p, n);
  return h ? h : 1;
}

}  // namespace

void UiContext::push_id(uint64_t id) { id_stack.push_back(id); }

void UiContext::pop_id() {
  QUARLO_CHECK(!id_stack.empty(), "ui_core: pop_id on empty id stack");
  id_stack.pop_back();
}

uint64_t UiContext::make_id(std::string_view label) const {
  return scoped_hash(id_stack, reinterpret_cast<const uint8_t*>(label.data()), label.size());
}

uint64_t UiContext::make_id_u64(uint64_t n) const {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(n >> (8 * i));
  return scoped_hash(id_stack, bytes, 8);
}

}  // namespace quarlo::ui
