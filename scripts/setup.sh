#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the sample need, when missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build openssl
  libboost1.81-dev libboost-json1.81-dev
  libcurl4-openssl-dev libssl-dev
  libsqlite3-dev libboost-url1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  pkg-config time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
