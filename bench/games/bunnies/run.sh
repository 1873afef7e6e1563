#!/usr/bin/env bash
# The bouncing sprites benchmark through the player in a window: bench/games/bunnies/run.sh BUILD_DIR
# [N SIZE]... (default: the rows 1 32, 1000 32, 10000 32, 100000 2). Needs a display (DISPLAY set, or
# Xvfb on the PATH, started here at 1280x720 and stopped by its PID). Never run by the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [N SIZE]...}" && pwd); shift
[ $# -gt 0 ] || set -- 1 32 1000 32 10000 32 100000 2
work=$(mktemp -d)
xpid=
trap '[ -n "$xpid" ] && kill "$xpid"; rm -rf "$work"' EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -1 "$work/display")
fi
export SDL_AUDIODRIVER=dummy XDG_DATA_HOME=$work/data
cp "$build/apps/quarlo/quarlo" "$work/quarlo"
while [ $# -ge 2 ]; do
  rm -rf "$work/game"
  cp -r "$here" "$work/game"
  sed -i "s/^count = .*/count = $1/; s/^size = .*/size = $2/" "$work/game/quarlo.toml"
  "$work/quarlo" --mute 2>&1 | grep -o 'bunnies .* ms/frame' || echo "bunnies $1 x $2 px: no figure (the run failed)"
  shift 2
done
