// ui_side.h: the script UI's part of the ScriptState: the shared handle of the game's UiState.
#pragma once

#include <memory>

namespace quarlo::script {

class UiCell;  // the UiState behind its borrow flags (ns/ui/ui_state.h)
using UiHandle = std::shared_ptr<UiCell>;

struct UiSide {
  UiHandle handle;  // made with the script state; a hot reload's new state keeps this same handle
};

}  // namespace quarlo::script
