#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the test fixtures need.
# Idempotent and non-interactive; safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev
  # The linker of CI's test programs (VQ4K_TEST_LINKER=lld).
  lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  binutils-h8300-hms gcc-h8300-hms a56
  libasmjit-dev
  juce-modules-source
  libimgui-dev libglfw3-dev libgl-dev libpng-dev zlib1g-dev
  fonts-dejavu-core fonts-dejavu-extra
  xvfb xauth libgl1-mesa-dri
  sox python3
  libasound2-dev
  # Host audio and MIDI devices; the JACK headers of the server below, so that the two agree.
  librtaudio-dev librtmidi-dev libjack-jackd2-dev
  # A JACK server: the audio device tests run one on its dummy driver.
  jackd2
  # JUCE programs (flash tool, update-mode bridge, plug-in): what Debian's JUCE builds against,
  # and the FLAC and Ogg Vorbis libraries it leaves out.
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxext-dev libxrender-dev libxcomposite-dev libjpeg-dev
  libflac-dev libvorbis-dev libogg-dev
  # The VST3 test host clicks into the plug-in's editor through the X server's XTEST extension.
  libxtst-dev
  # The machine benchmarks count host instructions with callgrind (no hardware counters here).
  valgrind
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "[deps] all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "[deps] installing: ${missing[*]}"
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
