#!/bin/bash
# Runs the clipboard probe under a virtual X display; 77 (skipped) without the X tools.
command -v xvfb-run >/dev/null 2>&1 && command -v xclip >/dev/null 2>&1 || exit 77
unset QEL_HEADLESS
exec timeout 120 xvfb-run -a "$1"
