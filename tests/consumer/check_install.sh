#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, then builds the consumer
# against it twice, through the CMake package and through pkg-config, and
# runs both on the sample image.
# Usage: check_install.sh BUILD_DIR SAMPLE_IMAGE CXX [CXX_FLAGS]
set -euo pipefail
build=$1 image=$2 cxx=$3 flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
want='SAMPLE: track  84 C 42 H 0 R  7'

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# Moved after installing: both files must find the library where it now is.
mv "$scratch/prefix" "$scratch/moved"

cmake -S "$here" -B "$scratch/cmake" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$scratch/moved" >/dev/null
cmake --build "$scratch/cmake" >/dev/null
got=$("$scratch/cmake/consumer" "$image")
[[ $got == "$want" ]] || { echo "CMake package: got '$got'"; exit 1; }
echo "CMake package: $got"

if ! command -v pkg-config >/dev/null; then
  echo "no pkg-config here: its half is not checked"
  exit 0
fi
export PKG_CONFIG_PATH="$scratch/moved/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $flags "$here/consumer.cpp" $(pkg-config --cflags --libs d88) \
  -o "$scratch/pc-consumer"
got=$("$scratch/pc-consumer" "$image")
[[ $got == "$want" ]] || { echo "pkg-config: got '$got'"; exit 1; }
echo "pkg-config: $got"
