#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every gate: the format check, the core
# tests built with AddressSanitizer and UndefinedBehaviorSanitizer, then every test through
# CTest (the package check among them). Warnings are errors in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
scripts/setup.sh
bash scripts/check_format.sh
bash scripts/check_layers.sh

# The sanitised build: the core only (no window, no benchmarks), in its own folder, at -O1
# with line tables only, which keeps both its compile time and its test time small.
asan_dir=${ASAN_BUILD_DIR:-build-asan}
BUILD_DIR="$asan_dir" \
  CMAKE_ARGS="-DNORTA_SANITIZE=ON -DNORTA_BUILD_GUI=OFF -DNORTA_BUILD_BENCH=OFF
              -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-g1" \
  scripts/setup.sh norta_core_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan_dir" --output-on-failure --timeout 600 -j "$(nproc)" -L core

# CMake's plain Release type (-O3) warns where the other builds do not: the core and the probe
# are built once that way, warnings as errors, so a packager's build stays clean.
BUILD_DIR=${RELEASE_BUILD_DIR:-build-release} \
  CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DNORTA_BUILD_GUI=OFF -DNORTA_BUILD_TESTS=OFF
              -DNORTA_BUILD_BENCH=OFF" \
  scripts/setup.sh norta_core norta-probe

echo "test.sh: set-up, format check, sanitised core tests and the Release build took $((SECONDS - started)) s"
# The naming conventions, read by clang-tidy from the main build's compile commands.
bash scripts/check_naming.sh "${BUILD_DIR:-build}"

cd "${BUILD_DIR:-build}"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
