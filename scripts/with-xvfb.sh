#!/bin/sh
# Runs a command under a private X server (Xvfb) with a window manager
# (openbox, as every desktop has one) and stops both after it.
#
#   scripts/with-xvfb.sh [-s "server args"] command [args...]
#
# The window manager decorates the windows, places them and answers their
# requests as a desktop's would; its own files (configuration, cache) stay
# in the server's private folder.
#
# Why not xvfb-run -a: it picks a display number by looking for free lock
# files, which races with any other X server starting at the same moment,
# and it starts the server without -noreset, so the server resets each time
# its last client disconnects. Every GUI test is a process of its own; one
# that connects while the server resets after the previous one is refused
# ("Unable to initialize GTK+"), and the slower the machine, the wider that
# window. Here the server chooses its own free display (-displayfd), never
# resets, listens on no TCP port and admits only holders of a fresh cookie.
set -eu

server_args="-screen 0 1600x1200x24"
if [ "${1:-}" = "-s" ]; then
  server_args="$2"
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [-s 'server args'] command [args...]" >&2; exit 2; }

dir=$(mktemp -d /tmp/dravik-xvfb.XXXXXX)
server=""
wm=""
cleanup() {
  if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null || :
    wait "$wm" 2>/dev/null || :
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || :
    wait "$server" 2>/dev/null || :
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

touch "$dir/server" "$dir/client"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server loads every cookie of its file; the display number is not
# known yet, so this entry's number does not matter to it.
xauth -q -f "$dir/server" add :0 MIT-MAGIC-COOKIE-1 "$cookie"

mkfifo "$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -noreset -nolisten tcp -auth "$dir/server" $server_args \
  3>"$dir/display" </dev/null >"$dir/log" 2>&1 &
server=$!
# The server writes its display number once it accepts connections; if it
# dies first, the pipe closes and the number stays empty.
read -r number <"$dir/display" || number=""
if [ -z "$number" ]; then
  echo "$0: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi

xauth -q -f "$dir/client" add ":$number" MIT-MAGIC-COOKIE-1 "$cookie"

command -v openbox >/dev/null 2>&1 || {
  echo "$0: openbox is missing: run scripts/install-deps.sh test" >&2
  exit 1
}
mkdir -p "$dir/wm-config" "$dir/wm-cache"
DISPLAY=":$number" XAUTHORITY="$dir/client" XDG_CONFIG_HOME="$dir/wm-config" \
  XDG_CACHE_HOME="$dir/wm-cache" openbox --sm-disable </dev/null >"$dir/wm-log" 2>&1 &
wm=$!
# The window manager is running once it names its check window on the
# root; the tests must not start before (their windows would be mapped
# undecorated and then reparented).
tries=0
until DISPLAY=":$number" XAUTHORITY="$dir/client" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
    grep -q "window id"; do
  if ! kill -0 "$wm" 2>/dev/null || [ $tries -ge 600 ]; then
    echo "$0: openbox did not start:" >&2
    cat "$dir/wm-log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
# The GUI tests under this server take turns by a lock on this file, which
# goes with the server's folder.
touch "$dir/turn"
status=0
DISPLAY=":$number" XAUTHORITY="$dir/client" DRAVIK_GUI_TURN="$dir/turn" "$@" || status=$?
exit $status
