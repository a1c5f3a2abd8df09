#!/usr/bin/env bash
# The failure message box in a real window: Brelmo_pf.exe in a Wine prefix
# of its own (no host registered there) on an Xvfb display, read back by
# message_box_probe.exe.   Usage: message_box_test.sh PREFIX PROBE PROGRAM
set -euo pipefail

run() {
  # shellcheck source=../../scripts/lib.sh
  source "$(dirname "$0")/../../scripts/lib.sh"
  start_wine "$prefix"
  # Unmanaged windows appear at once; a crash ends without a dialog.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    </dev/null >/dev/null 2>&1
  wine "$probe" "Z:$program" </dev/null
}

if [ "${1:-}" = --inside ]; then
  prefix="$2" probe="$3" program="$4"
  run
else
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$@"
fi
