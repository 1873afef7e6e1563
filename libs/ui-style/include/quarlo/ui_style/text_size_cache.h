// text_size_cache.h: text sizes measured during one style frame, so a repeated (font, size, text) is measured once.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "quarlo/ui_core/geometry.h"
#include "quarlo/ui_core/text_measure.h"

namespace quarlo::ui {

// Direct-mapped by a hash of the text, its font and size. An entry holds for one generation: a new
// style frame, or a different measurer, starts the next one, so nothing measured in an earlier frame
// is ever reused and a measurer swapped mid-frame is asked again. Texts longer than `kMaxText` bytes
// are measured every time. Never allocates.
class TextSizeCache {
 public:
  static constexpr size_t kSlots = 64;
  static constexpr size_t kMaxText = 40;  // bytes

  // Forgets every entry (O(1)).
  void next_generation() { generation_ += 1; }
  // What `measure.measure(font, text, size)` gives, asked once per generation for each key held.
  Vec2 measure(TextMeasure& measure, uint32_t font, std::string_view text, float size);

 private:
  struct Slot {
    uint64_t generation = 0;  // 0: never written; the cache starts at generation 1
    uint64_t hash = 0;
    uint32_t font = 0;
    uint32_t size_bits = 0;   // the size's bits: sizes are matched exactly
    uint32_t length = 0;
    Vec2 measured;
    std::array<char, kMaxText> text{};
  };
  std::array<Slot, kSlots> slots_{};
  uint64_t generation_ = 1;
  const TextMeasure* measurer_ = nullptr;  // the measurer of this generation's entries
};

}  // namespace quarlo::ui
