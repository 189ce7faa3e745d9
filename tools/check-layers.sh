#!/usr/bin/env bash
# Checks that every include of the project's own headers, quoted or in angle
# brackets, points down the layering, as the CMake targets link: a role may
# include only itself and the roles listed for it here. The generated headers
# belong to the role whose CMake target makes them; one that is not listed
# counts as the product's own, so platform/ can include none of it. Prints
# each upward include and fails on any.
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
  [quelma]="platform/base platform/text platform/net platform/store platform/os build-settings"
  [config]=""
  [scripts]=""
  [src/common]="platform quelma config scripts build-settings"
  [src/signin]="platform quelma config scripts build-settings src/common"
  [src/commands]="platform quelma config scripts build-settings src/common src/signin"
  [src/startup]="platform quelma config scripts build-settings src/common src/signin src/commands"
)

# Generated headers (under the build's generated/ folder) and their roles.
declare -A generated=(
  [orvex/page_api.h]=platform/shell
  [orvex/config_data.h]=config
  [orvex/config_assets.h]=config
  [orvex/scripts.h]=scripts
  [orvex/build_settings.h]=build-settings
)

# The role of a path: the longest key of `allowed` it starts with.
role_of() {
  local path=$1 best=""
  for r in "${!allowed[@]}"; do
    if [[ $path == "$r"/* && ${#r} -gt ${#best} ]]; then best=$r; fi
  done
  echo "$best"
}

# The role an include names, or nothing for a header of no role here
# (the system's, a library's, or a file beside the includer).
role_of_include() {
  local inc=$1
  if [[ $inc == orvex/* ]]; then
    echo "${generated[$inc]:-build-settings}"
    return
  fi
  # quelma's public headers are included as "quelma/x.h".
  [[ $inc == quelma/* ]] && inc="quelma/include/$inc"
  role_of "$inc"
}

bad=0
while IFS= read -r file; do
  from=$(role_of "$file")
  [ -n "$from" ] || continue
  while IFS= read -r inc; do
    to=$(role_of_include "$inc")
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
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*/\1/p' "$file")
done < <(git ls-files 'platform/*' 'quelma/*' 'src/*' 'config/*' 'scripts/*' | grep -E '\.(cc|h)$')
exit "$bad"
