#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds and runs the consumer program
# against it twice: through the CMake package (find_package(Zarn CONFIG)) and through
# pkg-config (zarn.pc). The demo game is built against the prefix too, which shows that it
# needs nothing beyond the installed headers.
#
#   check_package.sh <build dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build_dir="$(cd "${1:?usage: check_package.sh <build dir>}" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build_dir" --prefix "$tmp/prefix" >/dev/null

echo "--- consumer through the CMake package"
cmake -S "$here" -B "$tmp/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/cmake-build" >/dev/null
"$tmp/cmake-build/zarn_consumer"

echo "--- consumer through pkg-config"
pc_path="$(dirname "$(find "$tmp/prefix" -name zarn.pc | head -n1)")"
flags="$(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs zarn)"
# shellcheck disable=SC2086 # the flags are a list of words
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$here/zarn_consumer.cpp" -o "$tmp/pc-consumer" $flags
"$tmp/pc-consumer"
echo "--- the demo game against the installed headers"
# shellcheck disable=SC2086
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$here"/../demo_game/*.cpp -o "$tmp/demo_game" $flags
echo quit | "$tmp/demo_game"
echo "--- package check passed"
