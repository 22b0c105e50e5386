#!/usr/bin/env bash
# The project's test command: installs what it needs, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer), runs every test with CTest while the fuzz targets (clang libFuzzer) build
# beside it, then gives every fuzz target a short bounded run. Set QEL_FUZZ_SECONDS to change the length
# of each fuzz run (0 skips the fuzz build and runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
# Every program the tests start inherits this (see QEL_ASAN_OPTIONS in cmake/Qel.cmake for the reason:
# a defect of the sanitizer runtime's dynamic-TLS interceptor that crashes LeakSanitizer at exit).
export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fuzz_seconds=${QEL_FUZZ_SECONDS:-10}

stamp() { echo "test.sh: $(date -u +%T) $*"; }

stamp "test build"
cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"

# The fuzz build (clang) runs beside CTest at the lowest priority: the tests spend much of their time
# waiting on sockets, children and sanitized process starts, and the compiler takes only what they leave,
# so it neither slows nor crowds them. The fuzz runs themselves come after CTest, on an idle machine.
fuzz_build=
if [ "$fuzz_seconds" != "0" ]; then
  cmake --preset fuzz >/dev/null
  fuzz_targets=$(cut -d'|' -f1 build/fuzz/fuzz_targets.txt | grep . || true)
  if [ -n "$fuzz_targets" ]; then
    stamp "fuzz build (beside CTest, log in build/fuzz/build.log)"
    # Only the fuzz targets and what they link: the rest of the tree is built once, by the test build.
    nice -n 19 cmake --build --preset fuzz -j "$jobs" --target $fuzz_targets >build/fuzz/build.log 2>&1 &
    fuzz_build=$!
  fi
fi

stamp "CTest"
tests_failed=0
# Most tests spend their time starting a sanitized process or waiting on a socket, a child or a display, not
# computing: two per processor keep the processors busy. Tests that need the machine alone are RUN_SERIAL.
(cd build/test && ctest --output-on-failure -j "$((jobs * 2))" --timeout 600) || tests_failed=1
# The test build runs each test program whole (one CTest test per program): count the GoogleTest tests
# that ran, one "[==========] N tests from M test suites ran." line per process.
ran=$(grep -aoE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' \
  build/test/Testing/Temporary/LastTest.log 2>/dev/null | awk '{ n += $2 } END { print n + 0 }')
stamp "CTest done: $ran GoogleTest tests ran"

if [ "$fuzz_seconds" != "0" ]; then
  if [ -n "$fuzz_build" ] && ! wait "$fuzz_build"; then
    tail -n 60 build/fuzz/build.log
    echo "fuzz: the fuzz build failed (see above)"
    exit 1
  fi
  stamp "fuzz runs"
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
stamp "done"
[ "$tests_failed" = 0 ] || exit 1
