#!/usr/bin/env bash
# The layering check against planted includes: each case is one file in a
# scratch repository holding only the check, and the answer it must give.
#   bash check_layers_test.sh PATH/TO/check-layers.sh
set -uo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tools"
cp "$check" "$scratch/tools/check-layers.sh"
git -C "$scratch" init -q

# file | include line | pass or refuse
cases=(
  'platform/net/a.cc|#include "orvex/build_settings.h"|refuse'
  'platform/shell/a.cc|#include <orvex/build_settings.h>|refuse'
  'platform/shell/a.cc|  #  include "orvex/build_settings.h"|refuse'
  'platform/text/a.cc|#include "orvex/config_data.h"|refuse'
  'platform/url/a.cc|#include "orvex/some_new_header.h"|refuse'
  'platform/os/a.cc|#include "src/common/fatal.h"|refuse'
  'platform/base/a.h|#include "quelma/net.h"|refuse'
  'platform/store/a.cc|#include <config/identity.h>|refuse'
  'quelma/src/a.cc|#include "src/signin/log.h"|refuse'
  'quelma/src/a.cc|#include "orvex/scripts.h"|refuse'
  'platform/shell/a.cc|#include "orvex/page_api.h"|pass'
  'platform/net/a.cc|#include <curl/curl.h>|pass'
  'src/startup/a.cc|#include "orvex/build_settings.h"|pass'
  'quelma/src/a.cc|#include "platform/net/http_client.h"|pass'
)

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  git -C "$scratch" rm -rq --cached . >/dev/null 2>&1 || true
  find "$scratch" -mindepth 1 -maxdepth 1 ! -name tools ! -name .git -exec rm -rf {} +
  mkdir -p "$scratch/$(dirname "$file")"
  printf '%s\n' "$line" >"$scratch/$file"
  git -C "$scratch" add "$file"
  if out=$(bash "$scratch/tools/check-layers.sh" 2>&1); then got=pass; else got=refuse; fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $file with [$line]: wanted $want, got $got: $out"
    failed=1
  elif [ "$got" = refuse ] && [[ $out != *"$file includes"* ]]; then
    echo "FAIL: $file with [$line]: refused without naming the file: $out"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "all ${#cases[@]} cases as expected"
exit "$failed"
