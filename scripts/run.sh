#!/usr/bin/env bash
# The main job: installs what it needs, builds the program folder and starts the client from its
# launcher with the bundled skin. With QEL_HEADLESS=1 it runs without a display.
# The client's IM server here is imserver, the project's test server, with a demo world
# (client/im/server/demo-world.txt: log in as 101001 with the password "demo"); it listens on
# 127.0.0.1 only and ends with the client. Its port goes into the program folder's "Config.ini", the
# requests it handled into "imserver.log" there (scripts/start_client.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"

exec bash scripts/start_client.sh build/run/program build/run/client/im/imserver \
  client/im/server/demo-world.txt "$@"
