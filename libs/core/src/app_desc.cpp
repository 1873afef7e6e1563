#include "quarlo/core/app_desc.h"

namespace quarlo {

AppDesc AppDesc::apply_defaults() const {
  AppDesc d = *this;
  if (d.title.empty()) d.title = "quarlo";
  if (d.window.width == 0 && d.window.height == 0) {
    d.window = WindowDesc{kDefaultViewWidth, kDefaultViewHeight, true};
  } else {
    if (d.window.width == 0) d.window.width = kDefaultViewWidth;
    if (d.window.height == 0) d.window.height = kDefaultViewHeight;
  }
  if (d.kind == AppKind::Unset) d.kind = AppKind::Game;
  if (d.loop_mode == LoopMode::Unset)
    d.loop_mode = d.kind == AppKind::Tool ? LoopMode::DamageDriven : LoopMode::PerFrame;
  return d;
}

}  // namespace quarlo
