#!/usr/bin/env bash
# The main job: builds the kit, starts the local sample configuration server and plays the
# cross-promotion story of two games on one simulated device (examples/demo_game/story.sh),
# each game a process of the demo host game. Extra arguments go to every demo game process
# (for example --env staging to see the engine's debug lines).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build_dir" "$root/scripts/build.sh"

DEMO_GAME="$build_dir/examples/demo_game" SAMPLE_SERVER="$build_dir/examples/sample_server" \
  exec bash "$root/examples/demo_game/story.sh" "$@"
