// The text size cache. A slot is found by a 64-bit FNV-1a hash of the text mixed with the font and
// the size's bits; a hit also compares every key field and the text's bytes, so two keys sharing a
// hash never share a size. A miss measures and overwrites the slot.
#include "quarlo/ui_style/text_size_cache.h"

#include <bit>
#include <cstring>

namespace quarlo::ui {

Vec2 TextSizeCache::measure(TextMeasure& measure, uint32_t font, std::string_view text, float size) {
  if (text.size() > kMaxText) return measure.measure(font, text, size);
  if (&measure != measurer_) {
    measurer_ = &measure;
    next_generation();
  }
  const auto size_bits = std::bit_cast<uint32_t>(size);
  uint64_t h = 0xCBF29CE484222325ull;
  for (const char ch : text) h = (h ^ uint8_t(ch)) * 0x100000001B3ull;
  h ^= (uint64_t(font) << 32 | size_bits) * 0x9E3779B97F4A7C15ull;
  Slot& slot = slots_[size_t(h >> 58) % kSlots];
  if (slot.generation == generation_ && slot.hash == h && slot.font == font && slot.size_bits == size_bits &&
      slot.length == text.size() && std::memcmp(slot.text.data(), text.data(), text.size()) == 0) {
    return slot.measured;
  }
  const Vec2 measured = measure.measure(font, text, size);
  slot.generation = generation_;
  slot.hash = h;
  slot.font = font;
  slot.size_bits = size_bits;
  slot.length = uint32_t(text.size());
  slot.measured = measured;
  if (!text.empty()) std::memcpy(slot.text.data(), text.data(), text.size());
  return measured;
}

}  // namespace quarlo::ui
