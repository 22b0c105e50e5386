#!/usr/bin/env bash
# Under a virtual X display, with nginx serving the same pages on two loopback ports: the web elements
# on WebKitGTK (WebKitPagesTest.cpp). Exit 77 (skipped) when a tool or the engine module is missing.
# Arguments: the test program, the program folder.
set -euo pipefail
program=$1
folder=$2
for tool in xvfb-run nginx; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -f "$folder/libqelwebkit.so" ] || { echo "skipped: no page engine module"; exit 77; }
work=$(mktemp -d)
nginx_pid=""
finish() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
port_a=$(free_port)
port_b=$(free_port)
while [ "$port_b" = "$port_a" ]; do port_b=$(free_port); done
# Each port has its own folder: the links page names its own port in its script and the other port.
for side in a b; do
  mkdir -p "$work/$side"
  own=$port_a other=$port_b
  [ "$side" = b ] && own=$port_b other=$port_a
  # The GBK title "中文" on a blue page.
  printf '<html><head><meta charset="gbk"><title>\xd6\xd0\xce\xc4</title></head><body style="margin:0;background:#3366cc"></body></html>' >"$work/$side/gbk.htm"
  cat >"$work/$side/links.htm" <<PAGE
<html><body style="margin:0">
<a href="#zml://print(ran%20on%20$own)" style="display:block;height:60px;background:#ccc">script</a>
<a href="http://127.0.0.1:$other/links.htm" style="display:block;height:60px;background:#eee">other</a>
<a href="http://127.0.0.1:$port_b/gbk.htm" target="_blank" style="display:block;height:30px">new</a>
</body></html>
PAGE
done
cat >"$work/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; pid $work/nginx.pid; error_log stderr warn;
events { worker_connections 64; }
http {
  access_log off;
  types { text/html htm; }
  server { listen 127.0.0.1:$port_a; root $work/a; }
  server { listen 127.0.0.1:$port_b; root $work/b; }
}
CONF
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
"$nginx_bin" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port_b") 2>/dev/null && break
  sleep 0.1
done

unset QEL_HEADLESS SDL_VIDEODRIVER
export WEB_PORT_A=$port_a WEB_PORT_B=$port_b QEL_PROGRAM_DIR=$folder
export QEL_REGISTRY="$work/registry" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" HOME="$work"
# GTK and WebKit keep allocations for the life of the process; they are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
timeout 150 xvfb-run -a -s "-screen 0 640x480x24" "$program"
