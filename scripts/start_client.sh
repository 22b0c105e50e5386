#!/usr/bin/env bash
# Starts the client from a built program folder against imserver, the project's IM test server: the
# server on 127.0.0.1 with the world file given, its port written into the program folder's
# "Config.ini" (our [Server] section in place of any earlier one; the client's own settings stay), its
# request log into the program folder's "imserver.log"; the demo's service pages (scripts/demo-pages)
# from nginx on 127.0.0.1, their address as the web base there; then the launcher, with the arguments
# that follow. The servers end with the launcher; the exit status is the launcher's. run.sh calls it after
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
pages=""
pages_prefix=""
stop_server() {
  local pid
  for pid in $server $pages; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -z "$pages_prefix" ] || rm -rf "$pages_prefix"
}
trap stop_server EXIT

# The service's pages of the demo (scripts/demo-pages: the channels, the advertising strip, the
# account page, help) from nginx on 127.0.0.1, as imserver stands in for the IM service; the web base
# in "Config.ini" and the trusted script origins follow its port. Without nginx the pages stay empty.
pages_port=""
if [ -x /usr/sbin/nginx ]; then
  pages_prefix=$(mktemp -d)
  mkdir -p "$pages_prefix/tmp"
  for _ in 1 2 3 4 5; do  # a port taken meanwhile ends nginx: another is tried
    pages_port=$((20000 + RANDOM % 40000))
    cat > "$pages_prefix/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid nginx.pid; error_log stderr crit;
events { worker_connections 64; }
http { access_log off; client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;
  uwsgi_temp_path tmp; scgi_temp_path tmp; types { text/html htm html asp; } charset utf-8;
  server { listen 127.0.0.1:$pages_port; root $(cd "$(dirname "$0")" && pwd)/demo-pages; } }
CONF
    /usr/sbin/nginx -p "$pages_prefix/" -c nginx.conf 2>/dev/null &
    pages=$!
    for _ in $(seq 1 50); do  # at most 5 s
      kill -0 "$pages" 2>/dev/null || break
      (exec 3<>"/dev/tcp/127.0.0.1/$pages_port") 2>/dev/null && break 2
      sleep 0.1
    done
    wait "$pages" 2>/dev/null || true
    pages=""
    pages_port=""
  done
fi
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
    kept=$( [ -f "$config" ] && awk '/^\[/ { skip = ($0 == "[Server]" || $0 == "[Web]") } !skip' "$config" || true)
    web=""
    [ -z "$pages_port" ] || web=$(printf '[Web]\nBase=http://127.0.0.1:%s' "$pages_port")
    printf '[Server]\nAddress=127.0.0.1\nPort=%s\n%s\n%s\n' "$port" "$web" "$kept" > "$config.tmp"
    mv "$config.tmp" "$config"
    echo "run: imserver listens on 127.0.0.1:$port; its requests are logged in $program/imserver.log"
    echo "run: imserver's control port is 127.0.0.1:$control"
  else
    echo "run: imserver did not start; the client runs without its server" >&2
  fi
fi
# The client's service pages run their "#zml://" links only when their origin is trusted: the demo's web
# base (its pages' server, else the IM library's default, http://127.0.0.1/) is; an installation lists
# the service's web base.
if [ -n "$pages_port" ]; then
  echo "run: the demo's service pages are served on 127.0.0.1:$pages_port"
  export QEL_SCRIPT_ORIGINS="${QEL_SCRIPT_ORIGINS:-http://127.0.0.1:$pages_port}"
else
  export QEL_SCRIPT_ORIGINS="${QEL_SCRIPT_ORIGINS:-http://127.0.0.1}"
fi
status=0
"$launcher" "$@" || status=$?
exit "$status"
