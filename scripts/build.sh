#!/usr/bin/env bash
# Configures and builds the tree. BUILD_DIR (default build) and SANITIZE (e.g.
# "address;undefined") choose the build; extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build_dir="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DZARN_SANITIZE="${SANITIZE:-}" "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
