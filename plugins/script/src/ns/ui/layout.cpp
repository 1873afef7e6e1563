// layout.cpp: the layout boxes. A box is one element, one flex container, one id scope and one UI
// scope per frame. Its body runs with the UI state released (the body's calls borrow it themselves),
// and whatever the body does, the box closes what it opened before the body's error goes on, so an
// error in nested boxes unwinds them from the inside out.
//
// Grids and scrolls read the flex layout's placement of the previous frame: a grid its box's width
// for the cell width, a scroll its content's height for the scroll limit. A scroll keeps its offset
// and the focused child it last pulled into view in the widget state of its element id.
#include "ns/ui/layout.h"

#include <fmt/format.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "ns/ui/ids.h"
#include "ns/ui/scroll_view.h"
#include "ns/ui/ui.h"
#include "ns/ui/ui_state.h"

namespace quarlo::script {
namespace {

using ui::StyleToken;

// Turns the props of a layout call into flex containers around a script function. Each handler
// reads and checks its arguments first, so a bad one returns with nothing opened. It then opens
// the element, the container, the tree node and the scope under a short borrow, runs the body
// through call_body, and borrows again to close them. Column, row and panel share run_layout_box;
// the grid opens its own box because its scope also carries a column count and cell width, and the
// scroll nests a second container in its box. The box and props helpers at the end also serve
// callers outside this group.
constexpr const char* kGridFields[] = {"gap", "pad", "inset", "width", "height", "fill",
                                       "align", "justify", "wrap", "top", "key", "cols"};
constexpr const char* kAlignChoices[] = {"start", "center", "end", "stretch"};
constexpr const char* kJustifyChoices[] = {"start", "center", "end", "between"};
constexpr const char* kInsetChoices[] = {"screen", "hud"};
// Parallel to kInsetChoices, which supplies the index: "screen" gives 64 and "hud" gives 24. A
// name added there needs its pixels here at the same position.
constexpr float kInsetPx[] = {64, 24};
constexpr float kUnboundedBelow = 100000;  // a scroll's content lays out as if this much taller

// Reads one optional grid-unit size into `out`.
ArgResult<bool> read_size(const Props& p, const char* field, std::optional<float>& out) {
  auto v = prop_grid_units(p, field);
  if (!v) return err(v.error());
  // An absent field assigns an empty optional, which later code tells apart from an explicit 0.
  out = *v;
  return true;
}

ArgResult<bool> read_choice(const Props& p, const char* field, ChoiceList choices, std::optional<uint8_t>& out) {
  auto v = prop_choice(p, field, choices);
  if (!v) return err(v.error());
  // Stores the position in the choice list, which open_box uses as an index into its token tables:
  // "end" becomes 2 and so AlignEnd or JustifyEnd. An absent field leaves the slot as it was.
  if (*v) out = static_cast<uint8_t>(**v);
  return true;
}

// After a box's body: its scope, tree node, container and element closed; the body's result.
int close_layout_box(const UiHandles& h, const UiState::Opened& opened, const OpenBox& box, bool body_ok) {
  // The first borrow ended before the body ran, so a new one is taken. Scope, tree node, container
  // and element close in the reverse of the order they were opened in, whether or not the body
  // succeeded.
  UiBorrow ui = borrow_ui_state(h.ui);
  ui->pop_scope();
  ui->end_tree_node();
  close_box(*ui, box);
  ui->close_element(opened.cell);
  return body_ok ? 0 : kUiRaiseTop;
}

// --- column, row, panel --------------------------------------------------------------------------------

ArgResult<int> column_body(const UiBodyData& data, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto box = read_box_args(args, kLayoutFields);
  if (!box) return err(box.error());
  auto layout = read_layout_props(box->props);
  if (!layout) return err(layout.error());
  return run_layout_box(L, h, data.row ? "row" : "column", "", *layout, data.row, {}, {}, false, box->body);
}

ArgResult<int> panel_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto box = read_box_args(args, kLayoutFields);
  if (!box) return err(box.error());
  auto layout = read_layout_props(box->props);
  if (!layout) return err(layout.error());
  // The defaults are in pixels, as all sizes are after read_layout_props. They apply only where
  // the script gave no value: pad = 0 is a set optional and stays 0.
  if (!layout->pad) layout->pad = 16;
  if (!layout->gap) layout->gap = 8;
  ui::StyleProps style;
  // This borrow is a temporary that ends with the statement, so run_layout_box can take its own.
  style.fill = borrow_ui_state(h.ui)->theme().surface_0;
  return run_layout_box(L, h, "panel", "", *layout, false, {StyleToken::Radius3, StyleToken::Surface0}, style, false,
                        box->body);
}

// --- spacer ----------------------------------------------------------------------------------------------

ArgResult<int> spacer_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto units = arg_opt_number(args, 1, "units", 0);
  if (!units) return err(units.error());
  Result<float, std::string> px = grid_units_to_px(*units);
  if (!px) return err(arg_error(args, 1, "units", px.error()));
  uint64_t site = ui_ids::call_site(L);
  UiBorrow ui = borrow_ui_state(h.ui);
  UiState::Opened opened = ui->open_element(site, "spacer", "", std::nullopt);
  // The default of 0 units acts differently by place: as a flex item, size 0 takes the leftover
  // space, while outside a frame it adds no space at all.
  if (ui->style.in_frame(*ui->ui)) {
    ui->style.item(*ui->ui, *px);
  } else {
    ui->ui->add_space(*px);
  }
  ui->close_element(opened.cell);
  return 0;
}

// --- grid ------------------------------------------------------------------------------------------------

ArgResult<int> grid_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto box = read_box_args(args, kGridFields);
  if (!box) return err(box.error());
  auto layout = read_layout_props(box->props);
  if (!layout) return err(layout.error());
  auto cols = prop_number(box->props, "cols", 2);
  if (!cols) return err(cols.error());
  // The negated comparison also catches NaN, and the finite test is needed because infinity equals
  // its own truncation. So 0, 2.5, NaN and infinity are all rejected.
  if (!(*cols >= 1) || !std::isfinite(*cols) || std::trunc(*cols) != *cols) {
    return err(props_error(box->props, "field cols expected a whole number >= 1, got " + float_text(*cols)));
  }
  // Capped before the cast, since converting a double beyond the range of uint32_t is undefined;
  // 1e12 becomes 4294967295.
  auto columns = static_cast<uint32_t>(std::min(*cols, 4294967295.0));
  // Set whatever the script said: the grid is a row, and only wrapping gives it further lines.
  layout->wrap = true;

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  OpenBox opened_box;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, "grid", "", layout->key);
    // Must use the same name that open_box gives its container, and be made after open_element;
    // otherwise the rect looked up below would not be this box's.
    uint64_t box_id = ui->ui->make_id("box");
    float pad = layout->pad.value_or(0), gap = layout->gap.value_or(0);
    // Stays 0 when the box has no earlier placement, as on its first frame.
    float cell = 0;
    if (std::optional<ui::Rect> last = ui->style.rect_of(box_id)) {
      // The inner width less the gaps, shared out. A box 400 wide with pad 16, gap 8 and 3 columns
      // gives (400 - 32 - 16) / 3 = 117.33, so 117. Rounding down keeps 3 * 117 + 16 = 367 within
      // the 368 available; rounding up could push the last cell onto the next line.
      cell = std::floor((last->width() - 2 * pad - gap * static_cast<float>(columns - 1)) / static_cast<float>(columns));
    }
    opened_box = open_box(*ui, *layout, true, {}, {});
    if (ui->recording) ui->tree.push_node(container_node("grid", "", opened.id, opened_box.id, layout->key));
    ui->push_scope(opened.id, false, true, columns, cell);
  }
  bool ok = call_body(L, box->body);
  return close_layout_box(h, opened, opened_box, ok);
}

// --- scroll ----------------------------------------------------------------------------------------------

ArgResult<int> scroll_body(const UiBodyData&, lua_State* L, const UiHandles& h, const CallArgs& args) {
  auto box = read_box_args(args, kLayoutFields);
  if (!box) return err(box.error());
  auto layout = read_layout_props(box->props);
  if (!layout) return err(layout.error());
  float pad = layout->pad.value_or(0);
  // Padding and gap move from the clipped outer box to the content container, so the padding
  // scrolls along with the children and the gap falls between them.
  LayoutProps viewport = *layout;
  viewport.gap.reset();
  viewport.pad.reset();

  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  OpenBox opened_box;
  ui::Rect vp;
  uint64_t content_id = 0;
  size_t first_stop = 0;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, "scroll", "", layout->key);
    opened_box = open_box(*ui, viewport, false, {StyleToken::Clip}, {});
    if (ui->recording) ui->tree.push_node(container_node("scroll", "", opened.id, opened_box.id, layout->key));
    vp = ui->style.last_rect();
    float s = load_scroll(ui->ui->widget_state(opened.id)).offset;
    // The content is laid out in a rect moved up by the offset. For a viewport from y 100 to 500
    // and an offset of 40, it runs from 60 to 100460, so children are not squeezed into the
    // visible height.
    ui->ui->push_layout(ui::Rect{{vp.min.x, vp.min.y - s}, {vp.max.x, vp.max.y - s + kUnboundedBelow}}, 0);
    ui::StyleProps content;
    content.pad = ui::Edges{pad, pad, pad, pad};
    content.gap = layout->gap;
    content.height = ui::SizeSpec{0, ui::SizeKind::Hug};  // as tall as what it holds, never the room below
    // Has to match the name passed to begin on the next line, because the content's height is
    // looked up by this id after the body.
    content_id = ui->ui->make_id("content");
    ui->style.begin(*ui->ui, "content", {StyleToken::Column}, content);
    ui->push_scope(opened.id, false);
    // Taken just before the body, so that settle_scroll can tell where the elements opened inside
    // this scroll start.
    first_stop = ui->element_count();
  }
  bool ok = call_body(L, box->body);
  UiBorrow ui = borrow_ui_state(h.ui);
  ui::UiContext& ctx = *ui->ui;
  // Unwinds the inner layers first: scope, content container, then the shifted layout. The
  // viewport box has to stay open until these are gone.
  ui->pop_scope();
  ui->style.end(ctx);
  ctx.pop_layout();

  std::optional<ui::Rect> placed = ui->style.rect_of(content_id);
  ScrollView view;
  view.viewport = vp;
  // Without an earlier placement the height counts as 0.
  view.content = placed ? placed->height() : 0.0f;
  view.content_top = vp.min.y - load_scroll(ctx.widget_state(opened.id)).offset;
  view.pad = pad;
  view.first_stop = first_stop;
  // Runs after the content was laid out with the old offset, so an offset stored here first moves
  // the content on the next frame.
  settle_scroll(*ui, ctx.widget_state(opened.id), view);
  ui->end_tree_node();
  close_box(*ui, opened_box);
  ui->close_element(opened.cell);
  return ok ? 0 : kUiRaiseTop;
}

constexpr UiFunction kColumn{"column", "quarlo.ui.column", false, column_body, {.row = false}};
constexpr UiFunction kRow{"row", "quarlo.ui.row", false, column_body, {.row = true}};
constexpr UiFunction kPanel{"panel", "quarlo.ui.panel", false, panel_body, {}};
constexpr UiFunction kSpacer{"spacer", "quarlo.ui.spacer", false, spacer_body, {}};
constexpr UiFunction kScroll{"scroll", "quarlo.ui.scroll", false, scroll_body, {}};
constexpr UiFunction kGrid{"grid", "quarlo.ui.grid", false, grid_body, {}};

}  // namespace

ArgResult<BoxArgs> read_box_args(const CallArgs& args, FieldList known) {
  // With the body as the first argument there is no props table, but the caller still passes this
  // Props to its readers, which then yield the defaults.
  if (args.type(1) == LUA_TFUNCTION) return BoxArgs{Props{&args, 1, 0}, args.index(1)};
  auto props = read_props(args, 1, known);
  if (!props) return err(props.error());
  auto body = arg_opt_function(args, 2, "body");
  if (!body) return err(body.error());
  return BoxArgs{*props, body->value_or(0)};
}

ArgResult<LayoutProps> read_layout_props(const Props& p) {
  LayoutProps out = default_layout_props();
  lua_State* L = p.args->lua();
  // The field may be a name or a size, so its type is looked at first. push_prop leaves a value on
  // the stack in either case, hence the pop before the branch.
  bool inset_named = push_prop(p, "inset") == LUA_TSTRING;
  lua_pop(L, 1);
  if (inset_named) {
    auto named = prop_choice(p, "inset", kInsetChoices);
    if (!named) return err(named.error());
    // The double dereference relies on the type test above: a string was present, so a successful
    // prop_choice holds an index.
    out.inset = kInsetPx[**named];
  } else if (auto r = read_size(p, "inset", out.inset); !r) {
    return err(r.error());
  }
  for (auto [field, slot] : {std::pair{"gap", &out.gap}, std::pair{"pad", &out.pad}, std::pair{"width", &out.width},
                             std::pair{"height", &out.height}}) {
    if (auto r = read_size(p, field, *slot); !r) return err(r.error());
  }
  auto fill = prop_bool(p, "fill", false);
  if (!fill) return err(fill.error());
  out.fill = *fill;
  if (auto r = read_choice(p, "align", kAlignChoices, out.align); !r) return err(r.error());
  if (auto r = read_choice(p, "justify", kJustifyChoices, out.justify); !r) return err(r.error());
  auto wrap = prop_bool(p, "wrap", false);
  if (!wrap) return err(wrap.error());
  out.wrap = *wrap;
  if (auto r = read_size(p, "top", out.top); !r) return err(r.error());
  auto key = prop_string(p, "key");
  if (!key) return err(key.error());
  out.key = std::move(*key);
  return out;
}

OpenBox open_box(UiState& s, const LayoutProps& layout, bool row, ui::StyleTokens classes, ui::StyleProps style) {
  ui::UiContext& ui = *s.ui;
  // Decided once, before a layout is pushed. Inside a flex frame the parent places the box, so
  // inset is ignored there and top becomes a flex item instead of plain space.
  bool in_flex = s.style.in_frame(ui);
  OpenBox out;
  if (!in_flex && layout.inset) {
    float i = *layout.inset;
    const std::array<float, 4>& e = layout.edge_insets;
    // Inset and edge insets add up on each side. On a 1280 x 720 screen, an inset of 24 with edge
    // insets {0, 40, 0, 0} gives a rect from (24, 64) to (1256, 696).
    ui.push_layout(ui::Rect{{i + e[0], i + e[1]}, {ui.screen.x - i - e[2], ui.screen.y - i - e[3]}}, 0);
    out.pushed = true;
  }
  if (layout.top) {
    if (in_flex) {
      s.style.item(ui, *layout.top);  // 0 takes the leftover space
    } else {
      ui.add_space(*layout.top);
    }
  }
  classes.add(row ? StyleToken::Row : StyleToken::Column);
  if (layout.wrap) classes.add(StyleToken::Wrap);
  // ORDER: the align and justify choice lists.
  constexpr StyleToken kAlign[] = {StyleToken::AlignStart, StyleToken::AlignCenter, StyleToken::AlignEnd,
                                   StyleToken::AlignStretch};
  constexpr StyleToken kJustify[] = {StyleToken::JustifyStart, StyleToken::JustifyCenter, StyleToken::JustifyEnd,
                                     StyleToken::JustifyBetween};
  if (layout.align) classes.add(kAlign[*layout.align]);
  if (layout.justify) classes.add(kJustify[*layout.justify]);
  // Only settings that are present overwrite the style, so what the caller put in it, such as the
  // panel's fill, survives.
  if (layout.gap) style.gap = *layout.gap;
  if (layout.pad) style.pad = ui::Edges{*layout.pad, *layout.pad, *layout.pad, *layout.pad};
  if (layout.width) style.width = ui::SizeSpec{*layout.width, ui::SizeKind::Px};
  if (layout.height) style.height = ui::SizeSpec{*layout.height, ui::SizeKind::Px};
  if (layout.fill) style.grow = 1.0f;
  // The id must come from the same name as the begin call below; callers use it for the tree node
  // and to find the container's rect.
  out.id = ui.make_id("box");
  s.style.begin(ui, "box", classes, style);
  return out;
}

void close_box(UiState& s, const OpenBox& box) {
  s.style.end(*s.ui);
  // The container ends before the layout around it is popped. The pushed flag keeps a box without
  // its own inset layout from popping someone else's.
  if (box.pushed) s.ui->pop_layout();
}

bool call_body(lua_State* L, int body) {
  if (body == 0) return true;
  // The call consumes the function it runs, so a copy is pushed and the argument stays at its
  // index. After success the stack is as high as before; after an error it holds one more value.
  lua_pushvalue(L, body);
  return lua_pcall(L, 0, 0, 0) == LUA_OK;
}

ArgResult<int> run_layout_box(lua_State* L, const UiHandles& h, std::string_view kind, std::string_view label,
                              const LayoutProps& layout, bool row, ui::StyleTokens classes, ui::StyleProps style,
                              bool menu, int body) {
  uint64_t site = ui_ids::call_site(L);
  UiState::Opened opened;
  // Both are declared outside the block because closing needs them after the body, while the
  // borrow inside must end before the body starts.
  OpenBox box;
  {
    UiBorrow ui = borrow_ui_state(h.ui);
    opened = ui->open_element(site, kind, label, layout.key);
    box = open_box(*ui, layout, row, classes, style);
    if (ui->recording) ui->tree.push_node(container_node(kind, label, opened.id, box.id, layout.key));
    ui->push_scope(opened.id, menu);
  }
  bool ok = call_body(L, body);
  return close_layout_box(h, opened, box, ok);
}

// A layout function needs its UiFunction constant in this list as well; one left out would not be
// added to the table here.
void register_ui_layout(lua_State* L, int table_index) {
  // ORDER: the namespace's registration order.
  for (const UiFunction* f : {&kColumn, &kRow, &kPanel, &kSpacer, &kScroll, &kGrid}) register_ui_function(L, table_index, *f);
}

}  // namespace quarlo::script
