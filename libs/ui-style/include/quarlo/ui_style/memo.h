// memo.h: memoised layouts: flex nodes recorded under a key and put back on later frames without
// running the code that declared them.
#pragma once

#include <cstdint>
#include <memory>

namespace quarlo::ui {

struct UiContext;
struct StyleState;

enum class MemoOp : uint8_t {
  BeginMark = 0,  // a recording starts here
  Commit = 1,     // record every node declared since the innermost mark, which must be this key's
  Replay = 2,     // put a recording back (nothing for a key never committed)
};

// Installed in `UiContext::memo_host` by `StyleCtx::create`. It does not own the style state: the state
// lives as long as its style context (and its open containers) do, and a memo after that is a
// contract break.
// Replay restores layout nodes only: it draws nothing and opens no ui-core layout entry, so a caller
// that skips a part's code restores that part's drawing itself.
class MemoHost {
 public:
  explicit MemoHost(std::weak_ptr<StyleState> state) : state_(std::move(state)) {}
  void memo(UiContext& ui, uint64_t key, MemoOp op);

 private:
  std::weak_ptr<StyleState> state_;
};

// Drops the entries neither committed nor replayed in the last `lifetime` frames.
void prune_memos(StyleState& s, uint64_t frame, uint64_t lifetime);

}  // namespace quarlo::ui
