#!/usr/bin/env bash
# Builds and runs every test: unit and end-to-end tests in the test
# configuration (loopback platform host, test CA), the unit tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer and the
# end-to-end tests under the first two, the fuzz targets briefly (a leak fails
# both), and a warnings-as-errors build of the release configuration.
#   bash tools/test.sh            # everything
#   OV_SKIP_ASAN=1 OV_SKIP_FUZZ=1 bash tools/test.sh   # quicker local runs
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
host="127.0.0.1:27443"
certs="$root/build-test/certs"
# Leaks fail the sanitizer runs. GLib 2.74's slice allocator hides blocks from
# LeakSanitizer, and the Debian libraries have no frame pointers, so leaks are
# looked for with plain malloc and full stacks (tools/lsan.supp matches on them).
lsan_env=(G_SLICE=always-malloc G_DEBUG=gc-friendly
  LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0")

echo "== layering of the includes"
bash tools/check-layers.sh

bash tools/make-test-certs.sh "$certs"
test_config=(-G Ninja -DORVEX_WERROR=ON -DORVEX_PLATFORM_HOST="$host"
  -DORVEX_TEST_CA_FILE="$certs/ca.pem" -DORVEX_TEST_SERVER_CERT_FILE="$certs/server.pem")

echo "== release configuration (build only)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_WERROR=ON -DORVEX_BUILD_TESTS=OFF >/dev/null
ninja -C build-release -j "$jobs" orvex-kvt

if [ -z "${OV_SKIP_FUZZ:-}" ]; then
  echo "== fuzz targets (clang, about 30 s each)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz "${test_config[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEX_WERROR=OFF -DORVEX_BUILD_FUZZERS=ON >/dev/null
  ninja -C build-fuzz -j "$jobs"
  mapfile -t fuzzers < <(find build-fuzz/tests/fuzz -type f -executable ! -path '*/CMakeFiles/*' | sort)
  pids=()
  for f in "${fuzzers[@]}"; do
    corpus="build-fuzz/corpus/$(basename "$f")"
    mkdir -p "$corpus"
    (env "${lsan_env[@]}" ASAN_OPTIONS=detect_leaks=1 "$f" -max_total_time="${OV_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
      "$corpus" >"build-fuzz/$(basename "$f").log" 2>&1 || { echo "fuzz target failed: $f"; tail -40 "build-fuzz/$(basename "$f").log"; exit 1; }) &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  echo "fuzz targets ran: ${#fuzzers[@]}"
fi

if [ -z "${OV_SKIP_ASAN:-}" ]; then
  echo "== unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan "${test_config[@]}" -DCMAKE_BUILD_TYPE=Debug -DORVEX_SANITIZE=ON >/dev/null
  ninja -C build-asan -j "$jobs"
  env "${lsan_env[@]}" ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan -LE e2e -j "$jobs" --output-on-failure

  echo "== end-to-end tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  # No leak check: WebKit's and GTK's own allocations make it noise there. A
  # finding may come after the test has what it needs (at exit, on another
  # thread), so every report goes to a file and any file fails the run.
  reports="$root/build-asan/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  status=0
  env G_SLICE=always-malloc ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$reports/asan" \
    UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan" \
    ctest --test-dir build-asan -L e2e -j "$jobs" --output-on-failure || status=$?
  if [ -n "$(ls -A "$reports")" ]; then
    for f in "$reports"/*; do echo "--- $f"; cat "$f"; done
    echo "sanitizer findings in the end-to-end tests: $reports"
    exit 1
  fi
  [ "$status" -eq 0 ] || exit "$status"
fi

echo "== unit and end-to-end tests"
cmake -S . -B build-test "${test_config[@]}" -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C build-test -j "$jobs"
ctest --test-dir build-test -j "$jobs" --output-on-failure
