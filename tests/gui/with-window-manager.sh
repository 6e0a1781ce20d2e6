#!/usr/bin/env bash
# Runs a window test on an X server of its own with a window manager, as on a
# user's desktop: Xvfb on a free display and the window manager on it, both
# ended with the test.
# Usage: with-window-manager.sh openbox|jwm PROGRAM [ARGUMENTS...]
set -euo pipefail
name=$(basename "$0")
wm_name=${1:?the window manager: openbox or jwm}
shift
for tool in Xvfb "$wm_name"; do
  if ! command -v "$tool" >/dev/null; then
    echo "$name: $tool is missing (tools/install-deps installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/quelvo-x11-XXXXXX)
xvfb=
wm=
test=
status=1
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$test" ]; then kill "$test" 2>/dev/null || true; wait "$test" 2>/dev/null || true; fi
  if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
# When ctest ends a test that runs too long, the servers go with it.
trap 'status=124; cleanup' INT TERM

# Xvfb chooses a free display and writes its number once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "$name: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "$name: Xvfb named no display within 10 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"

# The window manager without the machine's or the account's settings (no
# menus, panels or programs started with it); the test waits until it
# manages the screen.
case "$wm_name" in
  openbox)
    printf '<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc"/>\n' >"$work/rc.xml"
    openbox --sm-disable --config-file "$work/rc.xml" >"$work/wm.log" 2>&1 &
    ;;
  jwm)
    printf '<?xml version="1.0"?>\n<JWM></JWM>\n' >"$work/jwmrc"
    jwm -f "$work/jwmrc" >"$work/wm.log" 2>&1 &
    ;;
  *)
    echo "$name: no settings for the window manager $wm_name" >&2
    exit 1
    ;;
esac
wm=$!

# In the background, so that a signal is handled while it runs.
"$@" &
test=$!
set +e
wait "$test"
status=$?
set -e
test=
if [ "$status" -ne 0 ] && [ -s "$work/wm.log" ]; then
  echo "== $name: the window manager said:" >&2
  cat "$work/wm.log" >&2
fi
