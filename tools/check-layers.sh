#!/usr/bin/env bash
# Checks that every #include "..." of the project's own headers points down
# the layering, as the CMake targets link: a role may include only itself and
# the roles listed for it here. Prints each upward include and fails on any.
#   bash tools/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform/base]=""
  [platform/text]="platform/base"
  [platform/url]="platform/base platform/text"
  [platform/os]="platform/base"
  [platform/net]="platform/base"
  [platform/store]="platform/base platform/text"
  [platform/authority]="platform/base platform/text platform/url"
  [platform/shell]="platform/base platform/url platform/os platform/authority"
  [quelma]="platform/base platform/text platform/net platform/store"
  [src/common]="platform quelma"
  [src/signin]="platform quelma src/common"
  [src/commands]="platform quelma src/common src/signin"
  [src/startup]="platform quelma src/common src/signin src/commands"
)

# The role of a path: the longest key of `allowed` it starts with.
role_of() {
  local path=$1 best=""
  for r in "${!allowed[@]}"; do
    if [[ $path == "$r"/* && ${#r} -gt ${#best} ]]; then best=$r; fi
  done
  echo "$best"
}

bad=0
while IFS= read -r file; do
  from=$(role_of "$file")
  [ -n "$from" ] || continue
  while IFS= read -r inc; do
    # quelma's public headers are included as "quelma/x.h".
    target=$inc
    [[ $inc == quelma/* ]] && target="quelma/include/$inc"
    to=$(role_of "$target")
    [ -n "$to" ] || continue
    [ "$to" = "$from" ] && continue
    ok=0
    for a in ${allowed[$from]}; do
      if [[ $to == "$a" || $to == "$a"/* ]]; then ok=1; fi
    done
    if [ "$ok" -eq 0 ]; then
      echo "$file includes \"$inc\" ($from may not use $to)"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'platform/*' 'quelma/*' 'src/*' | grep -E '\.(cc|h)$')
exit "$bad"
