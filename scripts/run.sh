#!/usr/bin/env bash
# Builds the kit, starts the local sample configuration server and runs the host against it.
# Extra arguments go to the host (e.g. --env prod --seconds 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build_dir" "$root/scripts/build.sh"

work="$(mktemp -d)"
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build_dir/examples/sample_server" "$root/examples/sample-config" --info "$work/server.info" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/server.info" ] && break; sleep 0.1; done
[ -s "$work/server.info" ] || { echo "sample server did not start" >&2; exit 1; }

export ZARN_CONFIG_HOST="$(sed -n 's/^host=//p' "$work/server.info")"
export ZARN_CA_BUNDLE="$(sed -n 's/^ca=//p' "$work/server.info")"
export ZARN_DOCUMENTS_DIR="${ZARN_DOCUMENTS_DIR:-$work/documents}"
"$build_dir/examples/host_preview" "$@"
