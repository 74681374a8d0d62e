#!/usr/bin/env bash
# Fresh machine: install the packages, build everything, then run the stand-alone program
# headless on our test images (not the instrument's) and render a short WAV file with a
# note in it: build/vq4400_demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${BUILD_DIR:-build}"
emulator="$BUILD_DIR/apps/emulator/vq4400_emulator"
echo "[setup] headless run of 2 seconds on the test firmware"
"$emulator" --headless --duration 2 --quiet-boot | sed -n '/VQ4400 LCD/,/^=*$/p'
echo "[setup] offline render with a note from 1 s to 2 s"
"$emulator" --render-test "$BUILD_DIR/vq4400_demo.wav" --duration 3 --quiet-boot \
  --render-midi "1.0:90 45 64;2.0:80 45 00" | grep '^\[RENDER-TEST\]'
if command -v sox > /dev/null; then sox --i "$BUILD_DIR/vq4400_demo.wav"; fi
echo "[setup] done: $BUILD_DIR/vq4400_demo.wav"
