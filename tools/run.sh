#!/usr/bin/env bash
# Builds the program in the release configuration and starts it; arguments
# are passed on (for example a panel address).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_TESTS=OFF >/dev/null
ninja -C "$root/build-release" orvex-kvt
exec "$root/build-release/orvex-kvt" "$@"
