#!/usr/bin/env bash
# ThreadSanitizer over the standalone listener's tests. The listener's own
# sources (the listener and its connections, the request-head checks, the
# private temporary folder) and its test file are built with
# -fsanitize=thread into a program of its own, build/tsan/listener_tsan_tests,
# which takes the rest of the web-services library from the release tree
# (nwx_tests replaces operator new and does not link under TSan). Not part
# of CI. Usage, after the release build of qbxnwx:
#   scripts/tsan-listener.sh [gtest filter [more gtest options]]
# e.g. scripts/tsan-listener.sh TcpListener.LingeringIsBounded --gtest_repeat=50
set -euo pipefail
cd "$(dirname "$0")/.."
lib=build/release/qbxdir/lib
if [ ! -f "$lib/libqbxnwx.so" ]; then
  echo "build qbxnwx in build/release first" >&2
  exit 2
fi
mkdir -p build/tsan
clang++ -std=c++20 -fsanitize=thread -O1 -gline-tables-only -Wall -Wextra \
  -Inwx -Inwx/src -Inwx/src/util -Inwx/src/interface -Inwx/lib-vxm-templates/src/containers \
  -Iruntime -Iplatform -Ivm -Ivm/base -Itests/nwx -isystem /usr/include/libxml2 \
  nwx/src/net/ServerListener.cpp nwx/src/net/Connection.cpp nwx/src/net/RequestHead.cpp nwx/src/net/HangUp.cpp \
  nwx/src/http/HTTPHelper.cpp tests/nwx/transport_listener_test.cpp -o build/tsan/listener_tsan_tests \
  -L"$lib" -Wl,-rpath,"$PWD/$lib" -lqbxnwx -lqbx -lgtest_main -lgtest -pthread
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" QBXDIR="$PWD/build/release/qbxdir" \
  build/tsan/listener_tsan_tests --gtest_brief=1 --gtest_filter="${1:-TcpListener.*}" "${@:2}"
