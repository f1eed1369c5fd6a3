#!/usr/bin/env bash
# Builds everything and runs every test, each in a process of its own. BUILD_DIR, SANITIZE
# and BUILD_TYPE choose the build (see build.sh); extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build_dir" "$root/scripts/build.sh" "$@"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 300
