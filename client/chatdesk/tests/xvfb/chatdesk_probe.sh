# Shared by the display tests of the client's probe programs (widgets, keyboard, menu); sourced, not run,
# by the part outside the display.
# begin_chatdesk_probe PROBE HELPER: prepares the run as HELPER (integration/tests/xvfb/probe_window.sh)
#   does, with the client's leak suppressions, xdotool and an IM folder of its own; sets $probe, $helper
#   and $work, and writes the start of WORK/inside.sh, the part on the display: strict mode, the helper
#   sourced, the probe started. The test appends its steps to that script.
# run_chatdesk_probe NUMBER SECONDS: runs WORK/inside.sh on a virtual display (run_on_display).

begin_chatdesk_probe() {
  probe=$1
  helper=$2
  source "$helper"
  prepare_probe_run "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp" xdotool
  export QEL_IM_FOLDER="$work/im"
  mkdir -p "$QEL_IM_FOLDER"
  begin_inside_script
}

run_chatdesk_probe() {
  run_on_display "$1" "$2" "$work/inside.sh" "$work" "$probe" "$helper"
}
