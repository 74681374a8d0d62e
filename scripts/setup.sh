#!/usr/bin/env bash
# Fresh machine: install the packages, build everything.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
