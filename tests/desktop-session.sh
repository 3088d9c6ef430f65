#!/usr/bin/env bash
# Runs a command inside a private virtual desktop: an Xvfb display (1920x1080), a D-Bus session bus,
# the openbox window manager (EWMH facts such as _NET_ACTIVE_WINDOW exist only under one) and the
# AT-SPI accessibility bus. Everything started here is stopped when the command ends, and the
# command's exit status is returned.
#
#   tests/desktop-session.sh ctest --test-dir build/ci
set -euo pipefail

if [ "${1:-}" = "--inside-bus" ]; then
  shift
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  atspi=""
  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    atspi=$!
  fi
  # Wait until the window manager has claimed the screen.
  for _ in $(seq 1 50); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
    sleep 0.1
  done
  set +e
  "$@"
  status=$?
  set -e
  kill "$wm" ${atspi:+"$atspi"} 2>/dev/null || true
  wait 2>/dev/null || true
  exit "$status"
fi

display=""
for n in $(seq 91 160); do
  if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "[desktop-session] no free X display number" >&2; exit 1; }

Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 1 100); do
  if xdpyinfo >/dev/null 2>&1; then break; fi
  sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "[desktop-session] Xvfb did not start on $display" >&2; exit 1; }

set +e
dbus-run-session -- "$0" --inside-bus "$@"
status=$?
set -e
exit "$status"
