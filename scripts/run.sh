#!/usr/bin/env bash
# The main job: installs what it needs, builds the program folder and starts the client from its
# launcher with the bundled skin. With QEL_HEADLESS=1 it runs without a display.
# The client's IM server here is imserver, the project's test server, with a demo world
# (client/im/server/demo-world.txt: log in as 101001 with the password "demo"); it listens on
# 127.0.0.1 only and ends with the client. Its port goes into the program folder's "Config.ini".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset run >/dev/null
cmake --build --preset run -j "$(nproc)"

program=build/run/program
launcher=$program/Startgate
imserver=build/run/client/im/imserver
if [ ! -x "$launcher" ]; then
  echo "run: the launcher (Startgate) is not built yet; the program folder is $program" >&2
  exit 1
fi

server=""
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
}
trap stop_server EXIT
if [ -x "$imserver" ]; then
  ports=$(mktemp)
  "$imserver" --world client/im/server/demo-world.txt --port 0 --control-port 0 >"$ports" &
  server=$!
  port=""
  for _ in $(seq 1 100); do  # at most 10 s
    port=$(awk '$1 == "port" { print $2 }' "$ports")
    [ -n "$port" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$ports"
  if [ -n "$port" ]; then
    # Our [Server] section in place of any earlier one; the client's own settings stay.
    config=$program/Config.ini
    kept=$( [ -f "$config" ] && awk '/^\[/ { skip = ($0 == "[Server]") } !skip' "$config" || true)
    printf '[Server]\nAddress=127.0.0.1\nPort=%s\n%s\n' "$port" "$kept" > "$config.tmp"
    mv "$config.tmp" "$config"
  else
    echo "run: imserver did not start; the client runs without its server" >&2
  fi
fi
"$launcher" "$@"
