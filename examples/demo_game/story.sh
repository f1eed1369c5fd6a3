#!/usr/bin/env bash
# Plays the cross-promotion story of two of the maker's games on one simulated device, each
# game a process of its own, and prints it step by step:
#   1. game A (42) starts;
#   2. A shows its ad wall: a view and a click of game B (101), then A pauses and quits;
#   3. B is installed and starts: it takes A's cross-promotion id, completes the quest that
#      A started, and shares its progress when it pauses;
#   4. A starts again, merges B's progress, is told the quest is complete and claims it.
#
# Environment: DEMO_GAME and SAMPLE_SERVER name the two programs (required);
# STORY_RECORDS, when set, is the file that keeps the callback records of every game
# (see DemoCallbacks.h); ZARN_KEEP_DEVICE=1 keeps the device folder. Arguments go to every
# game process (for example --env staging to see the engine's debug lines).
#
# The simulated device is a temporary folder:
#   app-group/           ZARN_APP_GROUP_DIR, shared by every game of the maker
#   games/<id>/documents ZARN_DOCUMENTS_DIR of each game
#   data/applications    XDG_DATA_HOME/applications: "installing" a game writes a desktop
#                        entry there for its URL scheme (x-scheme-handler/<scheme>)
#   bin/xdg-open         stands in for the desktop's URL opener: it logs each URL it is
#                        given instead of opening it
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
config="$here/../sample-config"
: "${DEMO_GAME:?DEMO_GAME names the demo_game program}"
: "${SAMPLE_SERVER:?SAMPLE_SERVER names the sample_server program}"

work="$(mktemp -d)"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ "${ZARN_KEEP_DEVICE:-0}" = 1 ]; then echo "device kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
records="${STORY_RECORDS:-$work/records.txt}"
: >"$records"

# --- The device.
device="$work/device"
mkdir -p "$device/app-group" "$device/data/applications" "$device/system-data" "$device/bin"
export ZARN_APP_GROUP_DIR="$device/app-group"
export XDG_DATA_HOME="$device/data"
export XDG_DATA_DIRS="$device/system-data" # no desktop entries of the real machine
opened="$device/opened-urls.log"
: >"$opened"
cat >"$device/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$opened"
SCRIPT
chmod +x "$device/bin/xdg-open"
export PATH="$device/bin:$PATH"

# The URL scheme of game $1: the "appPkg" of the global quest that promotes it.
game_scheme() {
  grep -A1 "\"gh\": $1," "$config/prod/config.json" |
    sed -n 's/.*"appPkg": "\([^"]*\)".*/\1/p' | head -n1
}

# Installs game $1 on the device: a desktop entry that handles its URL scheme.
install_game() {
  local scheme
  scheme="$(game_scheme "$1")"
  [ -n "$scheme" ] || { echo "no URL scheme for game $1 in the sample config" >&2; exit 1; }
  cat >"$XDG_DATA_HOME/applications/kolvari-game-$1.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Game $1
Exec=true %u
MimeType=x-scheme-handler/$scheme;
ENTRY
  echo "device: game $1 is installed (it handles $scheme: links)"
}

# --- The sample server; its log is shown after each game's run.
server_log="$work/server.log"
"$SAMPLE_SERVER" "$config" --info "$work/server.info" >"$server_log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/server.info" ] && break; sleep 0.1; done
[ -s "$work/server.info" ] || { echo "sample server did not start" >&2; exit 1; }
export ZARN_CONFIG_HOST="$(sed -n 's/^host=//p' "$work/server.info")"
export ZARN_CA_BUNDLE="$(sed -n 's/^ca=//p' "$work/server.info")"

hits_shown=0
urls_shown=0
# Runs game $1 as a process of its own with the commands of the file $2, then shows what the
# server and the device saw meanwhile.
play() {
  local game="$1" commands="$2" status=0
  shift 2
  mkdir -p "$device/games/$game/documents"
  echo
  ZARN_DOCUMENTS_DIR="$device/games/$game/documents" \
    "$DEMO_GAME" --game "$game" --records "$records" "$@" "$commands" || status=$?
  [ "$status" -eq 0 ] || { echo "game $game failed (exit ${status})" >&2; exit 1; }
  local hits
  hits="$(grep -c '^sample server: tracking hit' "$server_log" || true)"
  grep '^sample server: tracking hit' "$server_log" | tail -n +"$((hits_shown + 1))" |
    sed 's/^sample server: /server: /'
  hits_shown="$hits"
  tail -n +"$((urls_shown + 1))" "$opened" | sed 's/^/device: opened /'
  urls_shown="$(wc -l <"$opened")"
}

# The cross-promotion id in the last update that game $1 received.
last_xpromo_id() {
  grep "^game $1: on\(Initialized\|DataLoaded\) " "$records" | tail -n1 |
    sed 's/.* xpromoId=\([^ ]*\).*/\1/'
}

extra=("$@")
install_game 42
play 42 "$here/story/game-a-first.txt" "${extra[@]}"
echo
install_game 101
play 101 "$here/story/game-b.txt" "${extra[@]}"
play 42 "$here/story/game-a-again.txt" "${extra[@]}"

echo
a="$(last_xpromo_id 42)"
b="$(last_xpromo_id 101)"
echo "cross-promotion id of game 42: $a"
echo "cross-promotion id of game 101: $b"
if [ -n "$a" ] && [ "$a" = "$b" ]; then
  echo "Both games share one cross-promotion id."
else
  echo "The games do not share one cross-promotion id." >&2
  exit 1
fi
