#!/usr/bin/env bash
# Sets up and runs every test: the suite (and the benchmark tools, built so
# that they keep compiling) under AddressSanitizer and
# UndefinedBehaviorSanitizer, the worker, candidate and CLI tests again under
# ThreadSanitizer, then a short run of each fuzz target, then the Debian
# package (built, installed, run by an ordinary user) and the GNU parallel
# sharding script on this machine. Every file the tests read is in the
# repository.
set -euo pipefail
cd "$(dirname "$0")/.."
export TARVEX_TEST_PACKAGES=1
bash scripts/check-layout.sh
bash scripts/setup.sh build-asan -DTARVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DTARVEX_WERROR=ON -DTARVEX_BENCH=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j2 --timeout 900)
# The threads of the worker, the candidates and tarvex-cli (the CLI tests run
# the ThreadSanitizer build of it too).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=thread \
    -DTARVEX_WERROR=ON -DTARVEX_GUI=OFF >/dev/null
cmake --build build-tsan --target tarvex-cli test_worker test_candidates test_cli
(cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp:halt_on_error=1" \
    ctest --output-on-failure -j2 --timeout 900 -L '^(worker|candidates|cli)$')
bash scripts/fuzz.sh 20
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
$SUDO bash scripts/package-check.sh build-release
bash scripts/parallel-check.sh build-release/bin/tarvex-cli
