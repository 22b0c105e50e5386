#!/usr/bin/env bash
# Starts the client from a built program folder against imserver, the project's IM test server: the
# server on 127.0.0.1 with the world file given, its port written into the program folder's
# "Config.ini" (our [Server] section in place of any earlier one; the client's own settings stay), its
# request log into the program folder's "imserver.log"; then the launcher, with the arguments that
# follow. The server ends with the launcher; the exit status is the launcher's. run.sh calls it after
# the build, and the client's display test calls it as run.sh would.
# Arguments: PROGRAM-FOLDER IMSERVER WORLD-FILE [LAUNCHER-ARGUMENT...]
set -euo pipefail
program=$1
imserver=$2
world=$3
shift 3
launcher=$program/Startgate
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
  "$imserver" --world "$world" --port 0 --control-port 0 --log "$program/imserver.log" >"$ports" &
  server=$!
  port=""
  control=""
  for _ in $(seq 1 100); do  # at most 10 s
    port=$(awk '$1 == "port" { print $2 }' "$ports")
    control=$(awk '$1 == "control-port" { print $2 }' "$ports")
    [ -n "$port" ] && [ -n "$control" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$ports"
  if [ -n "$port" ]; then
    config=$program/Config.ini
    kept=$( [ -f "$config" ] && awk '/^\[/ { skip = ($0 == "[Server]") } !skip' "$config" || true)
    printf '[Server]\nAddress=127.0.0.1\nPort=%s\n%s\n' "$port" "$kept" > "$config.tmp"
    mv "$config.tmp" "$config"
    echo "run: imserver listens on 127.0.0.1:$port; its requests are logged in $program/imserver.log"
    echo "run: imserver's control port is 127.0.0.1:$control"
  else
    echo "run: imserver did not start; the client runs without its server" >&2
  fi
fi
# The client's service pages run their "#zml://" links only when their origin is trusted: the demo's web
# base (the IM library's default, http://127.0.0.1/) is; an installation lists the service's web base.
export QEL_SCRIPT_ORIGINS="${QEL_SCRIPT_ORIGINS:-http://127.0.0.1}"
status=0
"$launcher" "$@" || status=$?
exit "$status"
