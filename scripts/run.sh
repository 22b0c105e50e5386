#!/usr/bin/env bash
# The main job: installs what it needs, builds the program folder and starts the client from its
# launcher with the bundled skin. With QEL_HEADLESS=1 it runs without a display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"

launcher=build/run/program/Startgate
if [ ! -x "$launcher" ]; then
  echo "run: the launcher (Startgate) is not built yet; the program folder is build/run/program" >&2
  exit 1
fi
exec "$launcher" "$@"
