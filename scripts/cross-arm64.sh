#!/usr/bin/env bash
# Builds the runtime, qbxrun, qbxasm and the GoogleTest suites for aarch64 (the
# devices' architecture) with Debian's cross compiler in build/arm64, and runs
# them on this machine under qemu-user.
#
#   scripts/cross-arm64.sh [--no-tests]
#
# Steps (each prints its wall time):
#   packages  the host packages of scripts/deps.sh, the cross compiler, qemu-user,
#             GoogleTest's sources and the arm64 libraries and their headers
#             (Debian's arm64 multiarch packages, installed beside the x86-64 ones;
#             apt-get never removes a package here). libxmlsec1-dev cannot be
#             installed for two architectures at once, so its arm64 files are
#             unpacked into build/arm64-dev instead.
#   gtest     GoogleTest cross-built from /usr/src/googletest into build/arm64-gtest
#   build     build/arm64 (cmake/aarch64-linux-gnu.cmake; no benchmark or fuzz target)
#   modules   example programs (hello, JSON, records, report, XML, passwords, REST
#             and SQL on SQLite: examples/sqlitems.qasm), each assembled once by the
#             x86-64 qbxasm of build/release, run on the x86-64 and on the aarch64
#             qbxrun with the same output; the aarch64 qbxasm writes the same bytes
#   tests     every suite under qemu-aarch64 except those left out below
#
# Left out of the emulated run:
#   - the tests labelled java (java_tests, the launcher and value-class tests) and
#     the tests that start a JVM inside the test process (NwxKeyStore, and
#     NwxLib.KeyStoreThroughTheJavaMachine): the JVM here is an x86-64 one, which
#     an aarch64 process cannot load;
#   - ConsoleTmux.DrawsInARealTerminal: tmux starts the test program again by
#     its real path (/proc/self/exe), which only a binfmt_misc handler could run;
#   - CommandErrors.QbxrunNamesTheTreeItFoundWithoutQbxdir: it copies qbxrun into
#     folders of its own, and here qbxrun is the wrapper script described below,
#     which runs the program beside it;
#   - ClassBuiltins.MessageServerDatagramWakesTheWait: qemu-user 7.2 does not
#     emulate the IP_MULTICAST_IF socket option the message server sets.
#
# qemu-user runs one aarch64 program; a program it runs that starts another
# aarch64 program (a test running qbxrun or qbxasm, CTest running the test network
# helper) needs a way to start it under qemu too. The machine registers no
# binfmt_misc handler, so after each build the aarch64 programs that others start
# by path (qbxdir/bin/*, tests/qbx_private_net) are moved to <name>.aarch64 and
# replaced by a small shell script that runs them under qemu-aarch64; the step
# before the next build moves them back, so the build sees its own files. A test
# program that starts itself again (the death tests) is run through
# cmake/qemu-aarch64.sh, which handles that case.
#
# Settings (environment): QBX_CROSS_JOBS (parallel compile and test jobs, 3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${QBX_CROSS_JOBS:-3}
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0
out=build/arm64
dev=$root/build/arm64-dev
gtest=$root/build/arm64-gtest
# The root qemu-aarch64 takes the arm64 libraries from: the multiarch folders
# (the loader and C library of libc6:arm64), see cmake/aarch64-linux-gnu.cmake.
arm64_root=/
# cmake/qemu-aarch64.sh, the emulator CMake and CTest put in front of the
# aarch64 programs, takes the root from here.
export QBX_ARM64_ROOT=$arm64_root

phases=()
phase() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "=== $name: start $(date +%T)"
  "$@" || status=$?
  phases+=("$(printf '%-10s %6d s%s' "$name" $((SECONDS - start)) "$([ $status = 0 ] || echo " (failed: $status)")")")
  echo "=== $name: $((SECONDS - start)) s"
  return $status
}
summary() {
  echo "=== cross-arm64 times"
  local p
  for p in "${phases[@]}"; do echo "    $p"; done
}
trap summary EXIT

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

packages() {
  bash scripts/deps.sh
  local update=0
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to dpkg" >&2
    $sudo dpkg --add-architecture arm64
    update=1
  fi
  local pkgs=(g++-aarch64-linux-gnu qemu-user googletest libc6:arm64 libstdc++6:arm64
    libxml2-dev:arm64 libxslt1-dev:arm64 libssl-dev:arm64 libsqlite3-dev:arm64 libpcre2-dev:arm64
    zlib1g-dev:arm64 libxmlsec1:arm64 libxmlsec1-openssl:arm64)
  local missing=() p
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing with apt-get (through sudo unless run as root): ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    # A new architecture needs the package lists of its own.
    if ((update)) || [ "${missing[*]}" != "" ]; then $sudo apt-get update -qq; fi
    # --no-remove: an arm64 package that cannot stand beside its x86-64 build
    # stops the install instead of taking the x86-64 one away.
    $sudo apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
  fi
  # libxmlsec1-dev for arm64, unpacked (the library itself is installed above):
  # its pkg-config files name this folder, its .so links the installed library.
  local ver
  ver=$(dpkg-query -W -f='${Version}' libxmlsec1:arm64)
  if [ "$(cat "$dev/.version" 2>/dev/null)" != "$ver" ]; then
    rm -rf "$dev"
    mkdir -p "$dev"
    (cd "$dev" && apt-get download "libxmlsec1-dev:arm64=$ver")
    dpkg-deb -x "$dev"/libxmlsec1-dev_*_arm64.deb "$dev"
    rm -f "$dev"/*.deb "$dev"/usr/lib/aarch64-linux-gnu/*.a "$dev"/usr/lib/aarch64-linux-gnu/*.la
    sed -i "s|^prefix=/usr\$|prefix=$dev/usr|" "$dev"/usr/lib/aarch64-linux-gnu/pkgconfig/*.pc
    local link
    for link in "$dev"/usr/lib/aarch64-linux-gnu/*.so; do
      ln -sfn "/usr/lib/aarch64-linux-gnu/$(readlink "$link")" "$link"
    done
    echo "$ver" >"$dev/.version"
  fi
}

build_gtest() {
  [ -f "$gtest/prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DCMAKE_INSTALL_PREFIX="$gtest/prefix"
  cmake --build "$gtest/build" -j "$jobs"
  cmake --install "$gtest/build"
}

# The aarch64 programs that other programs start by path.
wrapped=("$out/qbxdir/bin/qbxrun" "$out/qbxdir/bin/qbxasm" "$out/qbxdir/bin/qbxmsgc" "$out/tests/qbx_private_net")
unwrap() {
  local f
  for f in "${wrapped[@]}"; do
    if [ -f "$f.aarch64" ]; then mv -f "$f.aarch64" "$f"; fi
  done
}
wrap() {
  local f
  for f in "${wrapped[@]}"; do
    [ -f "$f" ] || continue
    mv -f "$f" "$f.aarch64"
    # qemu keeps the program's own name in argv[0]; /proc/self/exe names the
    # real program, so qbxrun still finds its installation two folders up.
    printf '#!/bin/sh\nexec qemu-aarch64 -L %s -0 "$0" "$0.aarch64" "$@"\n' "$arm64_root" >"$f"
    chmod +x "$f"
  done
}

build() {
  # Configured every time: a changed toolchain file or setting takes effect.
  cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DQBX_ARM64_DEV:PATH="$dev" -DQBX_ARM64_ROOT:PATH="$arm64_root" -DCMAKE_PREFIX_PATH="$gtest/prefix" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DQBX_BENCH=OFF -DQBX_FUZZ=OFF >/dev/null
  unwrap
  local status=0
  cmake --build "$out" -j "$jobs" || status=$?
  wrap
  return $status
}

# One module file, assembled on x86-64, run by both builds: the outputs must be
# the same bytes. The aarch64 qbxasm must write the same module bytes too.
same_modules() {
  [ -f build/release/build.ninja ] || bash scripts/configure.sh release
  cmake --build build/release -j "$jobs" --target qbx_programs
  local work failed=0 name
  work=$(mktemp -d)
  for name in hello json sortrecords report xmlcatalog passwords restclient sqlitems; do
    local src=examples/$name.qasm
    mkdir -p "$work/x86" "$work/arm64"
    build/release/qbxdir/bin/qbxasm -o "$work/$name.42m" "$src"
    "$out/qbxdir/bin/qbxasm" -o "$work/$name.arm64.42m" "$src"
    if ! cmp -s "$work/$name.42m" "$work/$name.arm64.42m"; then
      echo "FAIL $name: the aarch64 qbxasm writes other bytes than the x86-64 one"
      failed=1
    fi
    local arch bin
    for arch in x86 arm64; do
      bin=build/release/qbxdir/bin/qbxrun
      [ $arch = arm64 ] && bin=$out/qbxdir/bin/qbxrun
      rm -f "$work/$arch/items.db"
      sqlite3 "$work/$arch/items.db" 'pragma user_version = 1'
      (cd "$work/$arch" && env -u QBXDIR "$root/$bin" "$work/$name.42m" >"$work/$name.$arch.out" 2>&1) ||
        echo "exit $?" >>"$work/$name.$arch.out"
    done
    if cmp -s "$work/$name.x86.out" "$work/$name.arm64.out"; then
      echo "same  $name: $(head -c 60 "$work/$name.x86.out" | tr '\n' ' ')"
    else
      echo "FAIL $name: the outputs differ"
      diff "$work/$name.x86.out" "$work/$name.arm64.out" | head -20
      failed=1
    fi
  done
  rm -rf "$work"
  return $failed
}

# Tests left out of the emulated run (see the head of this file).
excluded='ConsoleTmux\.DrawsInARealTerminal'
excluded+='|NwxLib\.KeyStoreThroughTheJavaMachine|NwxKeyStore\.'
excluded+='|CommandErrors\.QbxrunNamesTheTreeItFoundWithoutQbxdir|ClassBuiltins\.MessageServerDatagramWakesTheWait'
emulated_tests() {
  # The recorded test times of the x86-64 build put the long tests first.
  local costs=$out/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ] && [ -f tests/costs/release.txt ]; then
    mkdir -p "$(dirname "$costs")"
    cp tests/costs/release.txt "$costs"
  fi
  ctest --test-dir "$out" --output-on-failure -j "$jobs" -LE java -E "$excluded"
}

phase packages packages
phase gtest build_gtest
phase build build
phase modules same_modules
if ((run_tests)); then
  phase tests emulated_tests
fi
