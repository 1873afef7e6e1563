// The text size cache. A slot is found by a hash of the text's bytes mixed with the font and the
// size's bits; a hit also compares every key field and the text's bytes, so two keys sharing a
// hash never share a size. A miss measures and overwrites the slot.
#include "quarlo/ui_style/text_size_cache.h"

#include <bit>
#include <cstring>

namespace quarlo::ui {
namespace {

// The text eight bytes at a time, each word mixed in by a multiply; the last few bytes are gathered
// in a register (not through memory, which would stall the load on the byte stores).
uint64_t text_hash(std::string_view text) {
  uint64_t h = (uint64_t(text.size()) + 1) * 0xC2B2AE3D27D4EB4Full;
  auto mix = [&](uint64_t word) {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  };
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    mix(word);
  }
  if (at < text.size()) {
    uint64_t word = 0;
    for (size_t k = 0; at + k < text.size(); ++k) word |= uint64_t(uint8_t(text[at + k])) << (8 * k);
    mix(word);
  }
  return h;
}

}  // namespace

Vec2 TextSizeCache::measure(TextMeasure& measure, uint32_t font, std::string_view text, float size) {
  if (text.size() > kMaxText) return measure.measure(font, text, size);
  if (&measure != measurer_) {
    measurer_ = &measure;
    next_generation();
  }
  const auto size_bits = std::bit_cast<uint32_t>(size);
  const uint64_t h = text_hash(text) ^ ((uint64_t(font) << 32 | size_bits) * 0x9E3779B97F4A7C15ull);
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
