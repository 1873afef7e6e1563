#include "quarlo/ui_core/ui_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ui_records.h"

namespace quarlo::ui {
namespace {

using test::kScreen;

// A host that asks its context for another rect from inside its own allocate.
struct ReentrantHost : LayoutHost {
  Rect allocate(UiContext& ui, Vec2 size) override { return ui.allocate_rect(size); }
};

void open(UiContext& ui) { ui.begin_frame(0.016f, kScreen); }

TEST(UiContracts, EachBrokenCallOrderStopsWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(UiContext&)> run;
    const char* message;
  } cases[] = {
      {"begin twice", [](UiContext& ui) { open(ui); open(ui); }, "ui_core: begin_frame inside an open frame"},
      {"end without begin", [](UiContext& ui) { ui.end_frame(); }, "ui_core: end_frame without begin_frame"},
      {"a layout left open", [](UiContext& ui) { open(ui); ui.push_layout({}, 0); ui.end_frame(); },
       "ui_core: layout stack unbalanced"},
      {"a scissor left open", [](UiContext& ui) { open(ui); ui.push_scissor({}); ui.end_frame(); },
       "ui_core: scissor stack unbalanced"},
      {"an id scope left open", [](UiContext& ui) { open(ui); ui.push_id(5); ui.end_frame(); },
       "ui_core: unbalanced push_id/pop_id"},
      {"an overlay left open", [](UiContext& ui) { open(ui); ui.overlay_begin({}); ui.end_frame(); },
       "ui_core: unbalanced overlay_begin/overlay_end"},
      {"the layout stack is checked before the others",
       [](UiContext& ui) { open(ui); ui.push_id(5); ui.push_scissor({}); ui.push_layout({}, 0); ui.end_frame(); },
       "ui_core: layout stack unbalanced"},
      {"pop_id on an empty stack", [](UiContext& ui) { ui.pop_id(); }, "ui_core: pop_id on empty id stack"},
      {"popping the root layout", [](UiContext& ui) { open(ui); ui.pop_layout(); },
       "ui_core: pop_layout would remove the root layout"},
      {"a layout read before any frame", [](UiContext& ui) { ui.current_layout(); }, "ui_core: layout stack empty"},
      {"popping the screen clip", [](UiContext& ui) { open(ui); ui.pop_scissor(); },
       "ui_core: pop_scissor without matching push"},
      {"a clip read before any frame", [](UiContext& ui) { ui.clip_rect(); }, "ui_core: clip stack empty"},
      {"overlay_end without an overlay", [](UiContext& ui) { open(ui); ui.overlay_end(); },
       "ui_core: overlay_end without overlay_begin"},
      {"a host re-entered",
       [](UiContext& ui) {
         open(ui);
         ui.push_layout_entry(LayoutEntry{{}, std::make_shared<ReentrantHost>(), 1, 0, 0});
         ui.allocate_rect({});
       },
       "ui_core: layout host asked for a rect from inside its own allocate"},
      {"the text of a rect command",
       [](UiContext& ui) { ui.base_list.text_of(rect_command({}, 0, {}, 0, 0)); },
       "ui_core: text_of on a command that is not text"},
      {"a text range past the buffer",
       [](UiContext& ui) {
         open(ui);
         ui.draw_text({}, "abc", 0, 0, 16);
         DrawCmd cmd = ui.base_list.commands[0];
         cmd.text.len = 4;
         ui.base_list.text_of(cmd);
       },
       "ui_core: text command outside its list's text buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          UiContext ui;
          c.run(ui);
        },
        c.message);
  }
}

}  // namespace
}  // namespace quarlo::ui
