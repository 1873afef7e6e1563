// ui_rows_tests.cpp: the settings row, list items, tabs and card buttons: rows laid out on a bare UI
// state, and the script functions driven with synthetic pointer and key messages through the element tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ns/ui/settings_row.h"
#include "ns/ui/ui_state.h"

namespace quarlo::script {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// What one frame of a settings row drew, with a stand-in control hashing `control`.
struct RowFrame {
  ui::Rect row;
  uint64_t control = 0;
  std::vector<ui::RectCmd> rects;
  std::string texts;
  std::vector<ui::Vec2> text_pos;
};

RowFrame settings_row_frame(UiState& s, std::string_view hint, std::string_view control) {
  RowFrame out;
  s.begin_frame({800, 600}, {}, {}, 1, kDt);
  ui::UiContext& ctx = *s.ui;
  OpenBox box = open_settings_row(s, "Volume", hint, control);
  out.control = ctx.make_id(control);
  s.add_focus_stop(out.control, ctx.allocate_rect({100, 20}), false);
  close_box(s, box);
  out.row = s.style.last_rect();
  s.end_frame(nullptr);
  for (const ui::DrawCmd& c : s.draw_list.commands) {
    if (c.tag == ui::DrawTag::Rect) out.rects.push_back(c.rect);
    if (c.tag == ui::DrawTag::Text) {
      out.texts += s.draw_list.text.substr(c.text.start, c.text.len);
      out.text_pos.push_back(c.text.pos);
    }
  }
  return out;
}

TEST(UiSettingsRow, DrawsItsTextsAndIsTintedOnlyWhileItsControlIsFocused) {
  UiState s;
  s.ui->set_text_measure(nullptr);
  RowFrame plain = settings_row_frame(s, "", "slider");
  plain = settings_row_frame(s, "", "slider");
  EXPECT_FLOAT_EQ(plain.row.height(), 56);
  EXPECT_EQ(plain.texts, "Volume");
  EXPECT_TRUE(plain.rects.empty());  // transparent while the control has no focus

  RowFrame hinted = settings_row_frame(s, "Master level", "slider");
  EXPECT_EQ(hinted.texts, "VolumeMaster level");
  ASSERT_EQ(hinted.text_pos.size(), 2u);
  EXPECT_FLOAT_EQ(hinted.text_pos[1].y - hinted.text_pos[0].y, 18);  // hint 22 px below the block, label 4

  // The row knows its control's id before the control is drawn: focus it and the row is tinted.
  s.ui->set_focus(hinted.control);
  RowFrame focused = settings_row_frame(s, "", "slider");
  ui::Color fill = s.theme().focus_fill;
  ASSERT_FALSE(focused.rects.empty());
  EXPECT_EQ(focused.rects[0].color & 0xFFFFFFu, fill & 0xFFFFFFu);
  EXPECT_EQ(ui::alpha_of(focused.rects[0].color), std::min<uint8_t>(ui::alpha_of(fill), 31));
  EXPECT_FLOAT_EQ(focused.rects[0].radii[0], s.theme().radius(2));

  // Another control's focus leaves the row plain.
  RowFrame other = settings_row_frame(s, "", "seg");
  EXPECT_TRUE(other.rects.empty());
}

}  // namespace
}  // namespace quarlo::script
