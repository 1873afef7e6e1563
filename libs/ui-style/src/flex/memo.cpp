// memo.cpp: recording and replaying flex nodes. A recording keeps each node's declaration fields and
// its parent as an index inside the recording (-1 when the parent lay outside it); a replay appends the
// nodes again, re-parents the outside ones to the current container, and advances that container's
// anonymous-child count by the recorded root items, so items declared after the replay get the keys
// they got when the recorded part ran live.
#include "quarlo/ui_style/memo.h"

#include <string>

#include "flex/declare.h"
#include "flex/axes.h"

namespace quarlo::ui {
namespace {

std::string hex(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  for (int shift = 60; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
  return s;
}

void begin_mark(StyleState& s, uint64_t key) { s.memo_marks.push_back(MemoMark{key, int32_t(s.nodes.size())}); }

void commit(StyleState& s, UiContext& ui, uint64_t key) {
  QUARLO_CHECK(!s.memo_marks.empty(), "ui_style: memo layout commit without begin");
  const MemoMark mark = s.memo_marks.back();
  s.memo_marks.pop_back();
  if (mark.key != key)
    fatal("ui_style", "ui_style: memo layout marks out of order (innermost mark " + hex(mark.key) +
                          ", commit of " + hex(key) + ")");
  MemoEntry& e = s.memos[key];
  e.nodes.clear();
  e.root_items = 0;
  for (size_t i = size_t(mark.first); i < s.nodes.size(); ++i) {
    const FlexNode& n = s.nodes[i];
    const int32_t r = n.parent >= mark.first ? n.parent - mark.first : -1;
    if (r == -1 && n.is_anonymous) e.root_items += 1;
    e.nodes.push_back(MemoNode{n.key, n.content_size, n.origin, r, n.style, n.is_container, n.is_root, n.is_anonymous});
  }
  e.frame = ui.frame;
}

void replay(StyleState& s, UiContext& ui, uint64_t key) {
  const auto it = s.memos.find(key);
  if (it == s.memos.end()) return;
  MemoEntry& e = it->second;
  e.frame = ui.frame;
  const int32_t base = int32_t(s.nodes.size());
  const std::optional<int32_t> p = current_flex_node(s, ui);
  // Appending may move the nodes, so the current container is looked up by index each time.
  for (const MemoNode& m : e.nodes) {
    FlexNode node;
    node.key = m.key;
    node.style = m.style;
    node.is_container = m.is_container;
    node.is_root = m.is_root;
    node.is_anonymous = m.is_anonymous;
    node.content_size = m.content_size;
    node.origin = m.origin;
    node.parent = m.parent >= 0 ? base + m.parent : p.value_or(-1);
    node.root = node.parent >= 0 ? s.nodes[size_t(node.parent)].root : int32_t(s.nodes.size());
    if (const PlacedRect* last = s.last_placement(int32_t(s.nodes.size()), m.key)) {
      node.rect = last->rect;
    } else {
      node.rect = Rect{m.origin, m.origin};
    }
    if (m.parent < 0 && p) {
      FlexNode& parent = s.nodes[size_t(*p)];
      const Axis a = main_axis(parent.style);
      const Rect box = content_rect(parent.rect, parent.style.pad);
      parent.cursor = max_number(parent.cursor, along(node.rect.max, a) - along(box.min, a) + parent.style.gap);
    }
    s.nodes.push_back(node);
  }
  if (p) s.nodes[size_t(*p)].child_count += e.root_items;
}

}  // namespace

void MemoHost::memo(UiContext& ui, uint64_t key, MemoOp op) {
  const std::shared_ptr<StyleState> state = state_.lock();
  QUARLO_CHECK(state != nullptr, "ui_style: memo after its style context was dropped");
  StyleState& s = *state;
  StateHold hold(s);
  switch (op) {
    case MemoOp::BeginMark: begin_mark(s, key); break;
    case MemoOp::Commit: commit(s, ui, key); break;
    case MemoOp::Replay: replay(s, ui, key); break;
  }
}

void prune_memos(StyleState& s, uint64_t frame, uint64_t lifetime) {
  std::erase_if(s.memos, [&](const auto& kv) { return kv.second.frame + lifetime < frame; });
}

}  // namespace quarlo::ui
