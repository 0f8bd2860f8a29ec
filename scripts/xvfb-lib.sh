# The X server tests' common steps; source it from a test script (bash). It starts a private
# Xvfb and, unless asked not to, the openbox window manager (ready before the script goes on:
# a window mapped while it starts can be lost); waits for windows and reads where they are;
# fails with one message format; and stops everything it started when the script exits.
#
#   xvfb_need TOOL...             exit 77 (skipped) when a tool is missing
#   xvfb_start [--no-wm] [--size WxHxD]   exports DISPLAY (1024x768x24 unless --size)
#   xvfb_workdir VAR [keep]       a new folder in VAR, removed at exit unless 'keep'
#   xvfb_show_on_failure FILE...  files printed after a failure (logs)
#   xvfb_launch COMMAND...        starts the program under test; XVFB_APP is its pid
#   xvfb_window VAR NAME_REGEX    the id of the visible window of that name, in VAR
#   xvfb_geometry WINDOW          sets X, Y, WIDTH, HEIGHT: the window's own area on the screen
#   xvfb_until SECONDS COMMAND... polls (every 0.1 s) until the command succeeds
#   xvfb_wait_exit SECONDS        waits for XVFB_APP to end; XVFB_STATUS is its exit status
#   xvfb_fail MESSAGE             "FAIL: MESSAGE", the files to show, exit 1
#
# Skips exit 77, which the tests' ctest entries declare as SKIP_RETURN_CODE.

XVFB_PIDS=()       # server, window manager, programs: stopped at exit, newest first
XVFB_DIRS=()
XVFB_LOGS=()
XVFB_APP=""
XVFB_STATUS=""

xvfb_cleanup() {
  local i
  for ((i = ${#XVFB_PIDS[@]} - 1; i >= 0; i--)); do kill "${XVFB_PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
  for i in "${XVFB_DIRS[@]}"; do rm -rf "$i"; done
}
trap xvfb_cleanup EXIT

xvfb_fail() {
  echo "FAIL: $*"
  local f
  for f in "${XVFB_LOGS[@]}"; do
    echo "--- $f"
    cat "$f" 2>/dev/null
  done
  exit 1
}

xvfb_need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs it)"
      exit 77
    fi
  done
}

xvfb_until() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  "$@" >/dev/null 2>&1
}

xvfb_workdir() {
  local _xvfb_dir
  _xvfb_dir=$(mktemp -d "${TMPDIR:-/tmp}/tfxvfbXXXXXX") || xvfb_fail "no temporary folder"
  [ "${2:-}" = keep ] || XVFB_DIRS+=("$_xvfb_dir")
  printf -v "$1" '%s' "$_xvfb_dir"
}

xvfb_show_on_failure() { XVFB_LOGS+=("$@"); }

xvfb_start() {
  local wm=1 size=1024x768x24
  while [ $# -gt 0 ]; do
    case "$1" in
      --no-wm) wm=0; shift ;;
      --size) size=${2:-}; shift 2 ;;
      *) echo "xvfb_start: unknown option '$1'" >&2; exit 2 ;;
    esac
  done
  [[ "$size" =~ ^[0-9]+x[0-9]+x[0-9]+$ ]] || { echo "xvfb_start: bad --size '$size' (WxHxD)" >&2; exit 2; }
  xvfb_need Xvfb
  [ "$wm" = 0 ] || xvfb_need openbox xprop
  # The server picks a free display itself and writes its number once it accepts clients.
  local server number
  xvfb_workdir server
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$server/display" >/dev/null 2>&1 &
  XVFB_PIDS+=($!)
  xvfb_until 10 grep -q '[0-9]' "$server/display" || xvfb_fail "Xvfb did not start"
  number=$(tr -dc '0-9' <"$server/display")
  export DISPLAY=":$number"
  if [ "$wm" = 1 ]; then
    openbox >/dev/null 2>&1 &
    XVFB_PIDS+=($!)
    xvfb_until 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
      xvfb_fail "openbox did not start"
    sleep 0.3  # it names itself before it has taken over the screen
  fi
}

xvfb_launch() {
  "$@" &
  XVFB_APP=$!
  XVFB_PIDS+=("$XVFB_APP")
}

xvfb_window() {
  local _xvfb_found=""
  _xvfb_find() { _xvfb_found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1); [ -n "$_xvfb_found" ]; }
  # A loaded machine can take seconds to map a window.
  xvfb_until 30 _xvfb_find "$2"
  _xvfb_find "$2" || xvfb_fail "no window named $2"
  printf -v "$1" "%s" "$_xvfb_found"
}

xvfb_geometry() {
  # xwininfo, not xdotool: under a window manager xdotool counts the frame twice.
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || xvfb_fail "window $1 is gone"
  X=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  Y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  WIDTH=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  HEIGHT=$(awk '/^ *Height:/ {print $2}' <<<"$info")
}

xvfb_wait_exit() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    if ! kill -0 "$XVFB_APP" 2>/dev/null; then
      wait "$XVFB_APP"
      XVFB_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}
