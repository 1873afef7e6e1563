// text_list.h: a short list of text views with room for 16 inline, so a widget's per-frame option or
// tab texts need no heap block.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace quarlo::script {

class TextList {
 public:
  void push_back(std::string_view text) {
    if (spill_.empty() && count_ < inline_.size()) {
      inline_[count_++] = text;
      return;
    }
    if (spill_.empty()) spill_.assign(inline_.begin(), inline_.begin() + count_);
    spill_.push_back(text);
    ++count_;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::span<const std::string_view> view() const {
    return spill_.empty() ? std::span<const std::string_view>(inline_.data(), count_) : std::span(spill_);
  }
  std::string_view operator[](size_t i) const { return view()[i]; }

 private:
  std::array<std::string_view, 16> inline_{};
  std::vector<std::string_view> spill_;  // all of them, once there are more than 16
  size_t count_ = 0;
};

}  // namespace quarlo::script
