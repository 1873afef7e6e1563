// containers.cpp: the containers. Cards, sheets and huds are boxes around the game's body, opened and
// closed as layout boxes are; sheets and huds sit in a screen region. A sheet draws in the overlay
// layer over a scrim that covers the whole screen, so nothing beneath it takes the pointer or a key; it
// takes the focus while it shows and gives it back when it goes, as a modal does. A
// disclosure's open state is the game's boolean field; a banner's or notification's dismissed flag is
// bit 0 of the first state word of its element, so it lasts as long as the element's identity.
#include "ns/ui/containers.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <string>

#include "ns/ui/bindings.h"
#include "ns/ui/ids.h"
#include "ns/ui/layout.h"
#include "ns/ui/region_box.h"
#include "ns/ui/scroll_view.h"
#include "ns/ui/text.h"
#include "ns/ui/theme.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"
#include "ns/ui/widgets.h"
#include "quarlo/ui_components/containers/disclosure.h"
#include "quarlo/ui_components/containers/notice.h"

namespace quarlo::script {
namespace {

using ui::StyleToken;

constexpr const char* kCardFields[] = {"title", "gap",     "pad",  "inset", "width", "height", "fill",
                                       "align", "justify", "wrap", "top",   "key",   "tone"};
constexpr const char* kSheetFields[] = {"width", "height", "pad", "gap", "align", "justify", "key"};
constexpr const char* kNoticeFields[] = {"variant", "dismissable", "key"};

constexpr float kBoxPad = 24, kBoxGap = 16;  // px: cards and sheets
constexpr float kHudMargin = 24;             // px from the screen edges
constexpr float kSheetMargin = 24;           // px: what a sheet leaves of the view above and below it
constexpr size_t kVariantInfo = 5;
constexpr uint64_t kDismissedBit = 1;
constexpr const char* kDismissLabel = "dismiss";  // the dismiss button's node: what t.click names

void default_pad_and_gap(LayoutProps& layout) {
  if (!layout.pad) layout.pad = kBoxPad;
  if (!layout.gap) layout.gap = kBoxGap;
}

// The body's result once everything is closed: nothing, or its error (on top of the stack).
int body_result(bool ok) { return ok ? 0 : kUiRaiseTop; }

// --- card ------------------------------------------------------------------------------------------------

// The title as the card's first child, in the heading role.
void draw_card_title(UiState& ui, std::string_view title) {
  ui::UiContext& ctx = *ui.ui;
  ui::Theme theme = ui.theme();
  const RoleMetrics& role = role_metrics(Role::Heading);
  std::string buffer;
  std::string_view shown = apply_text_case(theme, role, title, buffer);
  UiTextStyle style = make_ui_text_style(role, false);
  ui::Rect item = ctx.allocate_text_rect({std::max(measure_ui_text(ctx, style, shown), 1.0f), role.line_height},
                                         ui_text_lead(ctx, style, shown));
  draw_fitted_ui_text(ctx, style, {item.min.x, item.min.y + (role.line_height - role.size) / 2}, shown, item.width(),
                      theme.base_content);
}

ArgResult<int> card_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto box = read_box_args(args, kCardFields);
  if (!box) return err(box.error());
  auto layout = read_layout_props(box->props);
  if (!layout) return err(layout.error());
  default_pad_and_gap(*layout);
  auto title = prop_string(box->props, "title");
  if (!title) return err(title.error());
  auto tone = prop_choice(box->props, "tone", kToneNames);
  if (!tone) return err(tone.error());
  std::string label = title->value_or("");

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  OpenBox card;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, "card", label, layout->key);
    ui::StyleProps style;
    if (*tone) {
      ui::Theme theme = ui->theme();
      style.fill = ui::mix_color(ui::with_alpha(tone_color(theme, **tone), 20), theme.surface_2);
    }
    card = open_box(*ui, *layout, false, {StyleToken::Radius3, StyleToken::Surface1}, style);
    if (ui->recording) ui->tree.push_node(container_node("card", label, opened.id, card.id, layout->key));
    if (!label.empty()) draw_card_title(*ui, label);
    ui->push_scope(opened.id, false);
  }
  bool ok = call_body(L, box->body);
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->pop_scope();
  ui->end_tree_node();
  close_box(*ui, card);
  ui->close_element(opened.cell);
  return body_result(ok);
}

// --- sheet -----------------------------------------------------------------------------------------------

// The sheet is never taller than the view less a margin above and below; its content scrolls inside
// its padding when it holds more (a scrolled body, kept in the sheet element's widget state).
ArgResult<int> sheet_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto box = read_box_args(args, kSheetFields);
  if (!box) return err(box.error());
  auto layout = read_layout_props(box->props);
  if (!layout) return err(layout.error());
  default_pad_and_gap(*layout);

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  RegionBox region;
  OpenBox sheet;
  size_t first_stop = 0;
  UiState::LayerMark mark;
  ScrolledBody content;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    ui::UiContext& ctx = *ui->ui;
    opened = ui->open_element(site, "sheet", "", layout->key);
    ui::Theme theme = ui->theme();
    ui::Rect screen{{0, 0}, ctx.screen};
    ctx.overlay_begin(screen);
    ctx.claim_keys(ui::OverlayKeys::Hold);  // as it holds the pointer: nothing beneath takes a key
    first_stop = ui->open_sheet(opened.id);
    ctx.fill_rect(screen, theme.scrim, 0);
    region = open_region_box(*ui, kRegionCenter, 0);
    LayoutProps frame = *layout;
    frame.gap.reset();
    ui::StyleProps style;
    style.radius = theme.radius(4);
    style.max_size = {0, std::max(ctx.screen.y - 2 * kSheetMargin - ui->insets[1] - ui->insets[3], 1.0f)};
    sheet = open_box(*ui, frame, false, {StyleToken::Surface3}, style);
    if (ui->recording) ui->tree.push_node(container_node("sheet", "", opened.id, sheet.id, layout->key));
    LayoutProps inner = default_layout_props();
    inner.gap = layout->gap;
    inner.align = layout->align;
    content = open_scrolled_body(*ui, opened.id, ui->style.last_rect().shrink(*layout->pad), inner);
    ui->push_scope(opened.id, false);
    mark = ui->layer_mark();
  }
  bool ok = call_body(L, box->body);
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->pop_scope();
  close_scrolled_body(*ui, content);
  ui->end_tree_node();
  close_box(*ui, sheet);
  close_region_box(*ui, region);
  ui->focus_layer_entry(mark);
  ui->close_sheet(first_stop);
  ui->ui->overlay_end();
  ui->close_element(opened.cell);
  return body_result(ok);
}

// --- hud -------------------------------------------------------------------------------------------------

ArgResult<int> hud_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  if (args.type(1) != LUA_TSTRING) return err(arg_type_error(args, 1, "region", "string"));
  auto name = arg_string(args, 1, "region");
  if (!name) return err(name.error());
  auto it = std::find_if(kHudRegions.begin(), kHudRegions.end(), [&](const char* r) { return *name == r; });
  if (it == kHudRegions.end()) {
    return err(arg_error(args, 1, "region",
                         fmt::format("expected one of {}, got \"{}\"", fmt::join(kHudRegions, ", "), *name)));
  }
  auto body = arg_opt_function(args, 2, "body");
  if (!body) return err(body.error());

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  RegionBox region;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, "hud", *name, std::nullopt);
    region = open_region_box(*ui, static_cast<size_t>(it - kHudRegions.begin()), kHudMargin);
    if (ui->recording) ui->tree.push_node(container_node("hud", *name, opened.id, region.box.id, std::nullopt));
    ui->push_scope(opened.id, false);
  }
  bool ok = call_body(L, body->value_or(0));
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->pop_scope();
  ui->end_tree_node();
  close_region_box(*ui, region);
  ui->close_element(opened.cell);
  return body_result(ok);
}

// --- disclosure ------------------------------------------------------------------------------------------

ArgResult<int> disclosure_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto binding = read_binding(args, 1);
  if (!binding) return err(binding.error());
  auto label = arg_string(args, 3, "label");
  if (!label) return err(label.error());
  auto body = arg_opt_function(args, 4, "body");
  if (!body) return err(body.error());
  auto was_open = read_bound_bool(*binding, args);
  if (!was_open) return err(was_open.error());

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  bool open = *was_open, shown = false;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    ui::UiContext& ctx = *ui->ui;
    opened = ui->open_element(site, "disclosure", *label, std::nullopt);
    shown = ui::disclosure_begin(ui->style, ctx, *label, open);
    ui->add_focus_stop(ctx.make_id(*label), ui->last_item(), false);
    if (ui->recording) {
      UiNode node = UiNode::make("disclosure", *label, opened.id, ctx.make_id(*label), ui->last_item());
      node.value = open;
      ui->tree.push_node(std::move(node));
    }
    ui->push_scope(opened.id, false);
  }
  bool ok = !shown || call_body(L, body->value_or(0));
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    ui->pop_scope();
    ui->end_tree_node();
    if (shown) ui::disclosure_end(ui->style, *ui->ui);
    ui->close_element(opened.cell);
  }
  if (open != *was_open) {
    bind_write_bool(*binding, L, open);
    borrow_ui_state(h.ui)->changed = true;
  }
  return body_result(ok);
}

// --- banner, notification --------------------------------------------------------------------------------

ArgResult<int> notice_body(const UiBodyData& data, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto text = arg_string(args, 1, "text");
  if (!text) return err(text.error());
  auto props = read_props(args, 2, kNoticeFields);
  if (!props) return err(props.error());
  auto variant = prop_choice(*props, "variant", kVariantNames);
  if (!variant) return err(variant.error());
  auto dismissable = prop_bool(*props, "dismissable", true);
  if (!dismissable) return err(dismissable.error());
  auto key = prop_string(*props, "key");
  if (!key) return err(key.error());
  std::string_view kind = data.kind;
  bool banner = kind == "banner";
  auto look = static_cast<ui::Variant>(variant->value_or(kVariantInfo));

  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  ui::UiContext& ctx = *ui->ui;
  UiState::Opened opened = ui->open_element(site, kind, *text, *key);
  bool before = (ctx.widget_state(opened.id).data.words[0] & kDismissedBit) != 0;
  bool dismissed = before;
  ui::NoticeDismiss button = banner ? ui::banner_widget(ui->style, ctx, "banner", *text, dismissed, *dismissable, look)
                                    : ui::notification_widget(ui->style, ctx, "note", *text, dismissed, *dismissable, look);
  // The toolkit's button answers a click, Enter and Space; the confirm action (a pad's A) on it counts too.
  if (button.id != 0 && ui->confirm_activates(button.id)) dismissed = true;
  uint64_t& word = ctx.widget_state(opened.id).data.words[0];
  word = dismissed ? (word | kDismissedBit) : (word & ~kDismissedBit);
  // Its dismiss button is a stop like any other: it keeps the focus Tab gives it, and the pointer over
  // it is the UI's.
  if (button.id != 0) ui->add_focus_stop(button.id, button.rect, false);
  // Dismissed in an earlier frame, it is no longer on screen, nor in the tree.
  if (ui->recording && !before) {
    UiNode node = UiNode::make(kind, *text, opened.id, 0, ui->last_item());
    node.key = *key;
    node.value = dismissed;
    ui->tree.push_node(std::move(node));
    // The dismiss button as a child, so a test can click it by its label.
    if (button.id != 0) ui->tree.append_node(UiNode::make("dismiss", kDismissLabel, button.id, button.id, button.rect));
    ui->end_tree_node();
  }
  ui->close_element(opened.cell);
  lua_pushboolean(L, dismissed);
  return 1;
}

constexpr UiFunction kContainers[] = {
    {"card", "quarlo.ui.card", false, card_body, {}},
    {"sheet", "quarlo.ui.sheet", false, sheet_body, {}},
    {"hud", "quarlo.ui.hud", false, hud_body, {}},
    {"disclosure", "quarlo.ui.disclosure", false, disclosure_body, {}},
    {"banner", "quarlo.ui.banner", false, notice_body, {.kind = "banner"}},
    {"notification", "quarlo.ui.notification", false, notice_body, {.kind = "notification"}},
};

}  // namespace

void register_ui_containers(lua_State* L, int table_index) {
  // ORDER: the group's registration order.
  for (const UiFunction& f : kContainers) register_ui_function(L, table_index, f);
}

}  // namespace quarlo::script
