#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs. As root it runs apt-get; otherwise it prints the
# exact command to run and stops.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  libsqlite3-dev librecast-dev libxxhash-dev nlohmann-json3-dev libfmt-dev libspdlog-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev libimgui-dev libassimp-dev libgl-dev libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  desktop-file-utils appstream)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${missing[@]}" || { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
else
  echo "Missing Debian packages. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
