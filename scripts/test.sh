#!/usr/bin/env bash
# The project's test command: installs what it needs, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer), gives every fuzz target a short bounded run (clang libFuzzer), then runs
# every test with CTest. Set QEL_FUZZ_SECONDS to change the length of each fuzz run (0 skips them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
# Every program the tests start inherits this (see QEL_ASAN_OPTIONS in cmake/Qel.cmake for the reason:
# a defect of the sanitizer runtime's dynamic-TLS interceptor that crashes LeakSanitizer at exit).
export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fuzz_seconds=${QEL_FUZZ_SECONDS:-10}

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

if [ "$fuzz_seconds" != "0" ]; then
  cmake --preset fuzz >/dev/null
  fuzz_targets=$(cut -d'|' -f1 build/fuzz/fuzz_targets.txt | grep . || true)
  if [ -n "$fuzz_targets" ]; then
    # Only the fuzz targets and what they link: the rest of the tree is built once, by the test build.
    cmake --build --preset fuzz -j "$jobs" --target $fuzz_targets
  fi
  # One run per processor at a time: each run uses one.
  fuzz_one() {
    local target=$1 corpus=$2 work
    work=$(mktemp -d)
    cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    echo "fuzz: $target for ${fuzz_seconds}s"
    if ! ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=1" build/fuzz/bin/"$target" -max_total_time="$fuzz_seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$work" >"$work.log" 2>&1; then
      tail -n 60 "$work.log"
      echo "fuzz: $target found a failing input (see above)"
      return 1
    fi
    rm -rf "$work" "$work.log"
  }
  running=()
  fuzz_failed=0
  while IFS='|' read -r target corpus; do
    [ -n "$target" ] || continue
    fuzz_one "$target" "$corpus" &
    running+=($!)
    if [ ${#running[@]} -ge "$jobs" ]; then
      wait "${running[0]}" || fuzz_failed=1
      running=("${running[@]:1}")
    fi
  done < build/fuzz/fuzz_targets.txt
  for pid in "${running[@]}"; do
    wait "$pid" || fuzz_failed=1
  done
  [ "$fuzz_failed" = 0 ] || exit 1
fi

cd build/test
# Most tests spend their time starting a sanitized process or waiting on a socket, a child or a display, not
# computing: two per processor keep the processors busy. Tests that need the machine alone are RUN_SERIAL.
ctest --output-on-failure -j "$((jobs * 2))" --timeout 600
