#!/usr/bin/env bash
# Runs a command inside a private virtual desktop: an Xvfb display (1920x1080), a D-Bus session bus,
# the openbox window manager (EWMH facts such as _NET_ACTIVE_WINDOW exist only under one) and the
# AT-SPI accessibility bus. Nothing else runs on the session bus: no service is started by
# activation. Everything started here is stopped when the command ends, and the
# command's exit status is returned.
#
#   tests/desktop-session.sh ctest --test-dir build/ci
set -euo pipefail

if [ "${1:-}" = "--inside-bus" ]; then
  shift
  has_wm() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  # The window manager first, alone: started side by side with the accessibility bus it now and
  # then fails to open the display. It gets three tries to claim the screen.
  wm=""
  for _ in 1 2 3; do
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 1 100); do
      if has_wm || ! kill -0 "$wm" 2>/dev/null; then break; fi
      sleep 0.1
    done
    if has_wm; then break; fi
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
    wm=""
  done
  [ -n "$wm" ] || { echo "[desktop-session] the window manager did not start on $DISPLAY" >&2; exit 1; }
  atspi=""
  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    atspi=$!
    # The bus is up once the launcher has published its address on the root window.
    for _ in $(seq 1 100); do
      if xprop -root AT_SPI_BUS 2>/dev/null | grep -q 'unix:'; then break; fi
      sleep 0.1
    done
  fi
  # VESK_DESKTOP_KEYRING=1: a Secret Service (gnome-keyring) whose login keyring is created and
  # unlocked here, for a session that keeps its secrets as a user's desktop does. Off by default:
  # the tests keep secrets in memory or start a keyring of their own.
  keyring=""
  keyring_home=""
  if [ -n "${VESK_DESKTOP_KEYRING:-}" ] && command -v gnome-keyring-daemon >/dev/null; then
    keyring_home="$(mktemp -d)"
    printf 'vesk-desktop-keyring' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home/data" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    for _ in $(seq 1 100); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
           org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then break; fi
      sleep 0.1
    done
  fi
  # The window manager's process, for a test that holds it back to play a manager behind the server.
  export VESK_DESKTOP_WM_PID="$wm"
  set +e
  "$@"
  status=$?
  set -e
  # A manager a test left stopped takes its end only once it goes on.
  kill ${keyring:+"$keyring"} "$wm" ${atspi:+"$atspi"} 2>/dev/null || true
  kill -CONT "$wm" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -z "$keyring_home" ] || rm -rf "$keyring_home"
  exit "$status"
fi

# Xvfb picks a free display number itself and writes it to the pipe once it accepts connections,
# so sessions started side by side never race for the same number.
fifo_dir="$(mktemp -d)"
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
number=""
read -r -t 60 number <"$fifo_dir/display" || true
[ -n "$number" ] || { echo "[desktop-session] Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

# The session bus starts nothing by activation (tests/session-bus.conf): the services the tests need
# are started above, by hand.
set +e
dbus-run-session --config-file="$(cd "$(dirname "$0")" && pwd)/session-bus.conf" -- "$0" --inside-bus "$@"
status=$?
set -e
exit "$status"
