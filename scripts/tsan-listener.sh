#!/usr/bin/env bash
# ThreadSanitizer over the standalone listener's tests. nwx_tests replaces
# operator new and does not link under TSan, so the listener's test file is
# built as a program of its own, against the web-services library built with
# -fsanitize=thread in a tree of its own (build/tsan). Not part of CI: the
# library's first build there is a full one.
# Usage: scripts/tsan-listener.sh [gtest filter]   (JOBS=4 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=build/tsan
CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQBX_TESTS=OFF -DQBX_BENCH=OFF \
  "-DCMAKE_C_FLAGS=-fsanitize=thread" "-DCMAKE_CXX_FLAGS=-fsanitize=thread" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" \
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" >/dev/null
cmake --build "$tree" -j "${JOBS:-4}" --target qbxnwx
lib=$tree/qbxdir/lib
clang++ -std=c++20 -fsanitize=thread -O1 -gline-tables-only -Wall -Wextra \
  -Inwx -Inwx/src -Inwx/src/util -Inwx/src/interface -Iruntime -Iplatform -Ivm -Ivm/base -Itests/nwx \
  tests/nwx/transport_listener_test.cpp -o "$tree/listener_tsan_tests" \
  -L"$lib" -Wl,-rpath,"$PWD/$lib" -lqbxnwx -lgtest_main -lgtest -pthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" QBXDIR="$PWD/$tree/qbxdir" \
  "$tree/listener_tsan_tests" --gtest_brief=1 --gtest_filter="${1:-TcpListener.*}"
