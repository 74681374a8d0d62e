#!/usr/bin/env bash
# Checks that the source folders depend on each other one way only:
#   apps/ -> vpanel/ -> machine/ -> core/ and dsp56k/; core/ and dsp56k/ know nothing above them,
#   and core/ and dsp56k/ do not include each other (the machine joins them).
# Exits non-zero with the offending include lines otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# forbid <folder> <pattern of include paths it must not use>
forbid() {
  local folder=$1 pattern=$2
  [ -d "$folder" ] || return 0
  local hits
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"($pattern)/" "$folder" \
           --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.inc' || true)
  if [ -n "$hits" ]; then
    echo "[layering] $folder must not include $pattern:"
    echo "$hits"
    status=1
  fi
}

forbid core 'machine|dsp56k|vpanel|apps'
forbid dsp56k 'machine|core|vpanel|apps'
forbid machine 'vpanel|apps'
forbid vpanel 'apps'

if grep -rn "LINK_INTERFACE_MULTIPLICITY" --include=CMakeLists.txt --include='*.cmake' . 2>/dev/null \
     | grep -v "^./build" | grep -v "^./scripts/"; then
  echo "[layering] libraries must not link in a cycle"
  status=1
fi

[ $status -eq 0 ] && echo "[layering] ok"
exit $status
