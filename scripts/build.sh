#!/usr/bin/env bash
# Configures and builds the project in ./build (Release with debug info).
#   BUILD_DIR            build folder (default build)
#   JOBS                 parallel build jobs (default: all cores)
#   VQ4K_CMAKE_OPTIONS   further configure options, separated by spaces (CI's lighter build:
#                        see .ci/run); arguments to this script are added after them
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
read -r -a extra <<< "${VQ4K_CMAKE_OPTIONS:-}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" "$@"
cmake --build "$BUILD_DIR" -j "$JOBS"
