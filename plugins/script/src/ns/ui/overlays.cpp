// overlays.cpp: the overlay group. Modal, popover and context menu share one frame: read everything,
// open the element, let back close an open overlay before it is drawn, run the toolkit's component
// (which may close or open it), run the body with the UI state released, close what was opened, and
// only then write a changed open state back, so the field is written even when the body raised.
//
// Modal and popover keep their open state in the game's bound field; the context menu and the
// dropdown's list keep it in bit 0 of the widget-state word of their element's id. The tooltip is no
// overlay layer: once the pointer has rested on its anchor it draws above every layer, taking nothing.
//
// An overlay whose content is taller than the room it is given (a modal taller than the view, a list
// with room on neither side of its button) scrolls it: the offset is kept in a scroll state inside the
// element's scope, and the wheel, the focus and, for a dropdown, the current choice move it.
#include "ns/ui/overlays.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <cmath>
#include <optional>
#include <vector>

#include "ns/ui/bindings.h"
#include "ns/ui/ids.h"
#include "ns/ui/layout.h"
#include "ns/ui/props.h"
#include "ns/ui/scroll_view.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "quarlo/core/utf8.h"
#include "quarlo/ui_components/overlays/modal.h"
#include "quarlo/ui_components/overlays/popover.h"
#include "quarlo/ui_components/overlays/tooltip.h"
#include "quarlo/ui_components/shared/button_label.h"
#include "quarlo/ui_components/shared/motion.h"
#include "quarlo/ui_components/shared/widget_face.h"
#include "quarlo/ui_components/widgets/list_item.h"
#include "quarlo/ui_style/style_ctx.h"

namespace quarlo::script {
namespace {

constexpr const char* kModalFields[] = {"title", "width", "key"};
constexpr const char* kPopoverFields[] = {"width", "key"};
constexpr const char* kDropdownFields[] = {"labels", "disabled", "key"};

constexpr float kModalWidth = 384;    // px: 48 units
constexpr float kModalGap = 8;        // px: between the modal's children (its panel's gap)
constexpr float kDropdownRow = 44;    // px
constexpr const char* kNoChoice = "Choose";
// The dropdown button's id text inside the element's scope: fixed, so choosing an option (which
// changes the button's label) keeps the focus on the button.
constexpr const char* kDropdownButton = "dropdown button";

enum class Overlay { Modal, Popover, ContextMenu };

struct OverlayCall {
  Overlay kind = Overlay::Modal;
  std::optional<Binding> binding;  // modal and popover
  bool open = false;               // the open state as read
  std::string label;
  std::optional<std::string> key;
  std::string title;
  float width = 0;
  int body = 0;
};

// The back action closes the overlay about to open only when it is the topmost that takes keys: back in
// a dropdown's list inside a modal closes the list, and the next back the modal.
bool back_closes(const UiState& ui) { return ui.back_pressed() && ui.ui->keys_on_top(ui.ui->overlay_rects.size()); }

void store_open_bit(ui::WidgetState& w, bool open) { w.data.words[0] = (w.data.words[0] & ~uint64_t{1}) | (open ? 1u : 0u); }

// The flex container an open overlay lays its panel out in (the modal's panel, the popover's content).
uint64_t overlay_panel_id(ui::UiContext& ctx, Overlay kind) {
  if (kind != Overlay::Modal) return ctx.make_id(kind == Overlay::Popover ? "popover" : "menu");
  ctx.push_id(ctx.make_id("modal"));
  const uint64_t panel = ctx.make_id("modal-panel");
  ctx.pop_id();
  return panel;
}

// The scroll state of an overlay's content, inside its element's scope.
ui::WidgetState& overlay_scroll(ui::UiContext& ctx, uint64_t element) {
  return ctx.widget_state(ui::kind_state_id(ctx, element, ui::StateKind::Scroll));
}

// After a popover's content (laid out at this frame's offset): its offset settled, or forgotten while
// it is closed (so it opens again with its content's start, or its current choice, in view).
void settle_popover_scroll(UiState& ui, uint64_t element, bool visible, ScrollView& view, uint64_t content_id) {
  ui::WidgetState& state = overlay_scroll(*ui.ui, element);
  if (!visible) {
    store_scroll(state, {});
    return;
  }
  std::optional<ui::Rect> held = ui.style.rect_of(content_id);
  view.content = held ? held->height() : 0;
  view.content_top = view.viewport.min.y - load_scroll(state).offset;
  settle_scroll(ui, state, view);
}

// A modal's body under its title: a box that shrinks to the room the panel (never taller than the view)
// leaves it, and in it the body, scrolled.
struct ModalBody {
  OpenBox room;
  ScrolledBody body;
};

ModalBody open_modal_body(UiState& ui, uint64_t element) {
  ModalBody out;
  out.room = open_box(ui, default_layout_props(), false, {ui::StyleToken::Shrink}, {});
  LayoutProps inner = default_layout_props();
  inner.gap = kModalGap;
  out.body = open_scrolled_body(ui, ui::kind_state_id(*ui.ui, element, ui::StateKind::Scroll), ui.style.last_rect(), inner);
  return out;
}

void close_modal_body(UiState& ui, ModalBody& m) {
  close_scrolled_body(ui, m.body);
  close_box(ui, m.room);
}

// Steps 3 to 12 of the shared frame; the arguments are read.
ArgResult<int> run_overlay(lua_State* L, const UiHandles& h, OverlayCall& c) {
  static constexpr std::string_view kKinds[] = {"modal", "popover", "context_menu"};
  std::string_view kind = kKinds[static_cast<int>(c.kind)];
  uint64_t site = ui_ids::call_site(L);
  bool open = c.open;
  bool visible = false;
  UiState::Opened opened;
  UiState::LayerMark mark;
  ScrollView view;           // a popover's or context menu's content
  ModalBody modal_body;      // a modal's
  uint64_t panel_id = 0;     // the container the overlay lays its content out in
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    ui::UiContext& ctx = *ui->ui;
    opened = ui->open_element(site, kind, c.label, c.key);
    if (c.kind == Overlay::ContextMenu) open = ctx.widget_state(opened.id).data.words[0] & 1;
    if (open && back_closes(*ui)) open = false;
    const float scroll = load_scroll(overlay_scroll(ctx, opened.id)).offset;
    // Named in the element's scope, before the component opens scopes of its own.
    panel_id = overlay_panel_id(ctx, c.kind);
    switch (c.kind) {
      case Overlay::Modal:
        visible = ui::modal_begin(ui->style, ctx, "modal", open, ui::ModalOptions{c.title, c.width});
        break;
      case Overlay::Popover:
        visible = ui::popover_begin(ui->style, ctx, "popover", open, ui::PopoverOptions{c.width, 0, 0, scroll});
        break;
      case Overlay::ContextMenu:
        visible = ui::context_menu_begin(ui->style, ctx, "menu", open, scroll);
        store_open_bit(ctx.widget_state(opened.id), open);
        break;
    }
    if (visible) ui->overlay_open = true;
    if (visible && c.kind == Overlay::Modal) ui->modal_open = true;
    if (visible && c.kind != Overlay::Modal) view.viewport = ui::popover_viewport(ctx);
    // Only what is on screen is in the tree: a closed overlay leaves it. Its rect is where its body is
    // laid out.
    if (ui->recording && visible) {
      UiNode node = UiNode::make(kind, c.label, opened.id, 0, {});
      if (c.kind != Overlay::ContextMenu) node.value = open;
      node.layout_id = panel_id;
      ui->tree.push_node(std::move(node));
    }
    if (visible && c.kind == Overlay::Modal) modal_body = open_modal_body(*ui, opened.id);
    ui->push_scope(opened.id, false);
    mark = ui->layer_mark();
    view.first_stop = mark.stops;
  }
  bool ok = !visible || call_body(L, c.body);
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    ui::UiContext& ctx = *ui->ui;
    ui->pop_scope();
    if (c.kind == Overlay::Modal && visible) {
      close_modal_body(*ui, modal_body);
    } else if (c.kind == Overlay::Modal) {
      store_scroll(overlay_scroll(ctx, opened.id), {});
    } else {
      settle_popover_scroll(*ui, opened.id, visible, view, panel_id);
    }
    if (visible) {
      ui->end_tree_node();
      if (c.kind == Overlay::Modal) {
        ui->focus_layer_entry(mark);
        ui::modal_end(ui->style, ctx);
      } else {
        ui::popover_end(ui->style, ctx);
      }
    }
    ui->close_element(opened.cell);
  }
  if (c.binding && open != c.open) {
    bind_write_bool(*c.binding, L, open);
    borrow_ui_state(h.ui)->changed = true;
  }
  return ok ? 0 : kUiRaiseTop;
}

// Modal and popover: (t, field, props, body), the field's boolean being the open state. Only a modal
// has a title; its width defaults to 48 units, a popover's to the toolkit's 200 px.
ArgResult<int> field_overlay(lua_State* L, const UiHandles& h, const CallArgs& args, Overlay kind) {
  bool modal = kind == Overlay::Modal;
  OverlayCall c;
  c.kind = kind;
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto props = read_props(args, 3, modal ? FieldList(kModalFields) : FieldList(kPopoverFields));
  if (!props) return err(props.error());
  if (modal) {
    auto title = prop_string(*props, "title");
    if (!title) return err(title.error());
    c.title = title->value_or("");
  }
  auto width = prop_grid_units(*props, "width");
  if (!width) return err(width.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  auto body = arg_opt_function(args, 4, "body");
  if (!body) return err(body.error());
  auto open = read_bound_bool(*binding, args);
  if (!open) return err(open.error());
  c.binding = *binding;
  c.label = modal ? c.title : binding->field;
  c.width = width->value_or(modal ? kModalWidth : 0);
  c.key = std::move(*key);
  c.body = body->value_or(0);
  c.open = *open;
  return run_overlay(L, h, c);
}

ArgResult<int> modal_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  return field_overlay(L, h, args, Overlay::Modal);
}

ArgResult<int> popover_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  return field_overlay(L, h, args, Overlay::Popover);
}

ArgResult<int> context_menu_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto body = arg_opt_function(args, 1, "body");
  if (!body) return err(body.error());
  OverlayCall c;
  c.kind = Overlay::ContextMenu;
  c.body = body->value_or(0);
  return run_overlay(L, h, c);
}

// --- tooltip ---------------------------------------------------------------------------------------------

ArgResult<int> tooltip_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto text = arg_string(args, 1, "text");
  if (!text) return err(text.error());
  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "tooltip", *text, std::nullopt);
  // Above every layer, whatever is declared after it.
  ui->ui->begin_topmost();
  std::optional<ui::Rect> bubble = ui::tooltip_widget(ui->style, *ui->ui, *text, 0);
  ui->ui->end_topmost();
  if (ui->recording && bubble) ui->tree.append_node(UiNode::make("tooltip", *text, opened.id, 0, *bubble));
  ui->close_element(opened.cell);
  return 0;
}

// --- dropdown --------------------------------------------------------------------------------------------

struct DropdownButton {
  uint64_t id = 0;
  ui::Rect rect;
  bool activated = false;
};

// The toolkit's default button at size xl (44 px tall), under the fixed id text.
DropdownButton dropdown_button(ui::StyleCtx& style, ui::UiContext& ctx, std::string_view label, bool disabled) {
  constexpr float kHeight = 44, kInset = 24;
  const ui::Theme t = style.theme();
  const float size = t.type_size(1);
  const ui::Vec2 lm = ui::measure_button_label(ctx, t, t.label_font, label, size);
  // Narrower than its label where its layout has no more room, the label then ending in an ellipsis.
  const ui::Rect at =
      ctx.allocate_text_rect({lm.x + 2 * kInset, kHeight}, ui::label_lead(ctx, t, t.label_font, label, size) + 2 * kInset);
  const ui::WidgetStep w = ui::widget_step_at(ctx, t, kDropdownButton, at, disabled, ui::ForcedState::Auto);
  const ui::FittedLabel fitted = ui::fit_button_label(ctx, t, t.label_font, label, size, w.rect.width() - 2 * kInset);
  const float r = t.radius(2);
  const float depth = disabled ? 0 : t.bevel_depth;
  const ui::Rect face = ui::moved_down(ui::scale_rect(w.rect, ui::press_scale(t, w.motion.press)), depth * w.motion.press);
  ui::draw_focus_ring(ctx, t, face, r, w.motion.focus);
  if (depth > 0) ctx.fill_rect(ui::moved_down(w.rect, depth), t.bevel_base, r);
  const ui::Color content = ui::draw_variant_face(ctx, t, face, r, ui::Variant::Default, disabled, w.motion, true);
  const float cx = (face.min.x + face.max.x) / 2, cy = (face.min.y + face.max.y) / 2;
  ui::draw_fitted_label(ctx, t, {cx - fitted.width / 2, cy - lm.y / 2}, fitted, content, size, t.label_font);
  return {w.id, w.rect, w.input.activated};
}

ArgResult<int> dropdown_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto options = arg_table(args, 3, "options");
  if (!options) return err(options.error());
  size_t count = 0;
  while (lua_rawgeti(L, *options, static_cast<lua_Integer>(count + 1)) != LUA_TNIL) {
    lua_pop(L, 1);
    ++count;
  }
  lua_pop(L, 1);
  if (count == 0) return err(arg_error(args, 3, "options", "is empty"));
  auto props = read_props(args, 4, kDropdownFields);
  if (!props) return err(props.error());
  auto given = prop_string_list(*props, "labels");
  if (!given) return err(given.error());
  auto disabled = prop_bool(*props, "disabled", false);
  if (!disabled) return err(disabled.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  std::vector<std::string> texts(count);
  for (size_t i = 0; i < count; ++i) {
    lua_rawgeti(L, *options, static_cast<lua_Integer>(i + 1));
    texts[i] = option_text(L, -1);
    lua_pop(L, 1);
  }
  if (*given && (*given)->size() != count) {
    return err(props_error(*props, fmt::format("field labels has {} entries for {} options", (*given)->size(), count)));
  }
  const std::vector<std::string>& labels = *given ? **given : texts;
  push_bound_value(*binding, L);
  std::string current_text = option_text(L, -1);
  lua_pop(L, 1);
  std::optional<size_t> current;
  for (size_t i = 0; i < count && !current; ++i) {
    if (texts[i] == current_text) current = i;
  }

  uint64_t site = ui_ids::call_site(L);
  std::optional<size_t> chosen;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    ui::UiContext& ctx = *ui->ui;
    UiState::Opened opened = ui->open_element(site, "dropdown", binding->field, *key);
    bool open = ctx.widget_state(opened.id).data.words[0] & 1;
    if (open && back_closes(*ui)) open = false;
    std::string_view label = current ? std::string_view(labels[*current]) : std::string_view(kNoChoice);
    DropdownButton button = dropdown_button(ui->style, ctx, label, *disabled);
    if (button.activated) open = !open;
    bool confirmed = false;
    if (!*disabled) {
      ui->add_focus_stop(button.id, button.rect, false);
      confirmed = ui->confirm_activates(button.id);
    }
    // The dropdown's node holds its rows while the list is shown, so a test can choose one by label.
    std::optional<size_t> node;
    if (ui->recording) {
      UiNode n = UiNode::make("dropdown", binding->field, opened.id, button.id, button.rect);
      n.key = *key;
      node = ui->tree.push_node(std::move(n));
    }
    ui::PopoverOptions list;
    list.scroll = load_scroll(overlay_scroll(ctx, opened.id)).offset;
    const uint64_t list_id = ctx.make_id("menu");  // the popover's content, named in the element's scope
    bool visible = ui::popover_begin(ui->style, ctx, "menu", open, list);
    if (confirmed) open = !open;  // takes effect from the next frame
    bool focus_in_list = false;
    ScrollView view;  // the list scrolls where it has room on neither side of the button
    if (visible) {
      ui->overlay_open = true;
      view.viewport = ui::popover_viewport(ctx);
      view.first_stop = ui->element_count();
      // The rows are a menu of their own: the directions move among them (and wrap), and the list
      // opened from its button starts on the current row.
      ui->push_scope(opened.id, true);
      uint64_t entry = 0;
      for (size_t i = 0; i < count; ++i) {
        ui::ListItemOptions row;
        row.height = kDropdownRow;
        row.selected = current == i;
        bool clicked = ui::list_item_widget(ui->style, ctx, labels[i], row);
        uint64_t row_id = ctx.make_id(labels[i]);
        ui->add_focus_stop(row_id, ui->last_item(), false);
        if (i == 0 || row.selected) entry = row_id;
        if (row.selected) view.reveal_id = row_id, view.reveal_rect = ui->last_item();
        if (clicked || ui->confirm_activates(row_id)) chosen = i;
        focus_in_list = focus_in_list || ctx.focus == row_id;
        if (ui->recording) {
          UiNode n = UiNode::make("option", labels[i], opened.id, row_id, ui->last_item());
          n.selected = row.selected;
          ui->tree.append_node(std::move(n));
        }
      }
      ui->set_menu_entry(entry);
      ui->pop_scope();
      if (ctx.focus == button.id) {
        ctx.set_focus(entry);
        focus_in_list = true;
      }
    }
    settle_popover_scroll(*ui, opened.id, visible, view, list_id);
    if (visible) ui::dropdown_end(ui->style, ctx);
    if (chosen) open = false;
    // Closing the list gives the focus back to the button when the list had it, as a modal gives it
    // back: word 1 keeps the row that had the focus when the list was last drawn.
    ui::WidgetState& state = ctx.widget_state(opened.id);
    bool list_had_focus = focus_in_list || (state.data.words[1] != 0 && ctx.focus == state.data.words[1]);
    if (chosen || (!open && list_had_focus)) ctx.set_focus(button.id);
    state.data.words[1] = open && focus_in_list ? ctx.focus : 0;
    store_open_bit(state, open);
    if (node) {
      if (std::optional<size_t> shown = chosen ? chosen : current) ui->tree.nodes[*node].value = labels[*shown];
      ui->end_tree_node();
    }
    ui->close_element(opened.cell);
  }
  bool changed = chosen && chosen != current;
  if (chosen) {
    lua_rawgeti(L, *options, static_cast<lua_Integer>(*chosen + 1));
    bind_write(*binding, L);
    borrow_ui_state(h.ui)->changed = true;
  }
  lua_pushboolean(L, changed);
  return 1;
}

// ORDER: the group's registration order.
constexpr UiFunction kOverlays[] = {
    {"modal", "quarlo.ui.modal", false, modal_body, {}},
    {"popover", "quarlo.ui.popover", false, popover_body, {}},
    {"tooltip", "quarlo.ui.tooltip", false, tooltip_body, {}},
    {"dropdown", "quarlo.ui.dropdown", false, dropdown_body, {}},
    {"context_menu", "quarlo.ui.context_menu", false, context_menu_body, {}},
};

}  // namespace

std::string option_text(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
      if (lua_isinteger(L, index)) return fmt::format("{}", lua_tointeger(L, index));
      return float_text(lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      std::string_view text(s, len);
      if (utf8::valid(text)) return std::string(text);
      return utf8::decode_lossy({reinterpret_cast<const uint8_t*>(s), len});
    }
    default: return {};
  }
}

void register_ui_overlays(lua_State* L, int table_index) {
  for (const UiFunction& f : kOverlays) register_ui_function(L, table_index, f);
}

}  // namespace quarlo::script
