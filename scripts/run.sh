#!/usr/bin/env bash
# Builds the kit, starts the local sample configuration server and runs the host on one
# simulated device. Extra arguments go to the host.
#
# The simulated device is a temporary folder:
#   app-group/           ZARN_APP_GROUP_DIR, shared by every game of the maker
#   games/<id>/documents ZARN_DOCUMENTS_DIR of each game
#   data/applications    XDG_DATA_HOME/applications: "installing" a game writes a desktop
#                        entry there for its URL scheme (x-scheme-handler/<scheme>)
#   bin/xdg-open         a stand-in for the desktop's URL opener: it logs each URL to
#                        opened-urls.log instead of opening it
# ZARN_KEEP_DEVICE=1 keeps the folder after the run and prints its path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build_dir" "$root/scripts/build.sh"

work="$(mktemp -d)"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ "${ZARN_KEEP_DEVICE:-0}" = 1 ]; then echo "device kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# --- The device.
device="$work/device"
mkdir -p "$device/app-group" "$device/data/applications" "$device/system-data" "$device/bin"
export ZARN_APP_GROUP_DIR="$device/app-group"
export XDG_DATA_HOME="$device/data"
export XDG_DATA_DIRS="$device/system-data"  # no desktop entries of the real machine
cat >"$device/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$device/opened-urls.log"
EOF
chmod +x "$device/bin/xdg-open"
export PATH="$device/bin:$PATH"

# The URL scheme of a game: the "appPkg" of the global quest that promotes it.
game_scheme() {
  grep -A1 "\"gh\": $1," "$root/examples/sample-config/staging/config.json" |
    sed -n 's/.*"appPkg": "\([^"]*\)".*/\1/p' | head -n1
}

# Installs game $1 on the device: a desktop entry that handles its URL scheme.
install_game() {
  local scheme
  scheme="$(game_scheme "$1")"
  [ -n "$scheme" ] || { echo "no URL scheme for game $1 in the sample config" >&2; exit 1; }
  cat >"$XDG_DATA_HOME/applications/kolvari-game-$1.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Game $1
Exec=true %u
MimeType=x-scheme-handler/$scheme;
EOF
  echo "device: game $1 installed (handles $scheme:// links)"
}

# The documents directory of game $1.
documents_of() {
  mkdir -p "$device/games/$1/documents"
  echo "$device/games/$1/documents"
}

# --- The sample server.
"$build_dir/examples/sample_server" "$root/examples/sample-config" --info "$work/server.info" \
  >"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/server.info" ] && break; sleep 0.1; done
[ -s "$work/server.info" ] || { echo "sample server did not start" >&2; exit 1; }
export ZARN_CONFIG_HOST="$(sed -n 's/^host=//p' "$work/server.info")"
export ZARN_CA_BUNDLE="$(sed -n 's/^ca=//p' "$work/server.info")"

install_game 42
ZARN_DOCUMENTS_DIR="$(documents_of 42)" "$build_dir/examples/host_preview" "$@"
sed -n 's/^sample server: tracking hit/server: tracking hit/p' "$work/server.log"
[ -s "$device/opened-urls.log" ] && sed 's/^/device: opened /' "$device/opened-urls.log"
exit 0
