#!/usr/bin/env bash
# Builds the runtime, qbxrun, qbxasm and the GoogleTest suites for aarch64 (the
# devices' architecture) with Debian's cross compiler in build/arm64, installs
# that build as a device gets it and runs the suites on this machine under
# qemu-user. From a fresh clone it takes about 25 minutes on two otherwise idle
# cores; on a machine busy with other builds, much longer.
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
#   install   `cmake --install build/arm64` into a fresh prefix, moved to another
#             folder: every program and library in it is an aarch64 ELF file whose
#             run path is relative to itself ($ORIGIN), and the moved tree's qbxrun
#             runs hello under qemu-aarch64 without QBXDIR
#   tests     every suite under qemu-aarch64 except those left out below; the
#             summary at the end names every test left out, and the script ends
#             with status 0 only when every other test passed
#
# Left out of the emulated run:
#   - the tests labelled java (java_tests, the launcher and value-class tests) and
#     the tests that start a JVM inside the test process (NwxKeyStore, and
#     NwxLib.KeyStoreThroughTheJavaMachine): the JVM here is an x86-64 one, which
#     an aarch64 process cannot load;
#   - ClassBuiltins.MessageServerDatagramWakesTheWait: qemu-user 7.2 does not
#     emulate the IP_MULTICAST_IF socket option the message server sets.
# MyAllocDeathTest.OutOfMemoryEndsAtOnceWithoutExitHandlers and
# XmlHostile.AFailedAllocationRefusesTheRead run on their own: qemu-user takes
# no address-space limit (setrlimit RLIMIT_AS) from the program, as it would
# bound the emulator, so those tests run with the emulator's own
# bound on the program's address space (QEMU_RESERVED_VA), which their allocations
# meet in the same way.
#
# qemu-user runs one aarch64 program. When that program, or a shell, Python or
# tmux it started, starts another aarch64 program (a test running qbxrun or
# qbxasm by path, CTest starting the test network helper, a death test starting
# the test program again, tmux starting it by /proc/self/exe), the kernel must
# hand that one to qemu too. The test run therefore goes on in a user and mount
# namespace of its own (unshare) that mounts a binfmt_misc instance of its own
# (Linux 6.7 or later) and registers qemu-aarch64 there for aarch64 ELF files:
# the programs start each other as on a device, the build tree and the installed
# tree hold the aarch64 programs under their own names, and the machine's own
# binfmt_misc stays untouched. When the script runs as root (as on the build
# machines and in CI-like containers), the namespace's user and group maps are
# the identity, written from outside (only a process that may set any user out
# here can write them): every user is itself in there, so a test can switch a
# child to another user as on a device. Otherwise the namespace maps the
# invoking user to its root and nobody else, and the tests whose child switches
# to another user to meet an access refusal (SecurityClasses.AccessDenied-
# InAnUnprivilegedChild, and XmlCryptoLifetime, which runs it again) are left
# out; the summary names them.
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
  local status=$?
  tests_summary
  echo "=== cross-arm64 times"
  local p
  for p in "${phases[@]}"; do echo "    $p"; done
  echo "=== cross-arm64: status $status"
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

# A build tree that an older form of this script ran in holds launcher scripts
# in place of the programs that others start (the programs beside them as
# <name>.aarch64) and links of the old emulator script in .qemu folders: the
# programs go back under their own names, so the build sees its own files.
restore_programs() {
  local f
  for f in "$out/qbxdir/bin/qbxrun" "$out/qbxdir/bin/qbxasm" "$out/qbxdir/bin/qbxmsgc" "$out/tests/qbx_private_net"; do
    if [ -f "$f.aarch64" ]; then mv -f "$f.aarch64" "$f"; fi
  done
  rm -rf "$out"/qbxdir/bin/.qemu "$out"/tests/.qemu
}

# How the test namespace maps users (see the head of this file): "identity"
# or, when the identity maps cannot be written, "root" (the invoking user only).
mapping=root

# Runs a command in a user and mount namespace of its own whose user and group
# maps are the identity (0 0 4294967295). A namespace cannot write such maps
# for itself: this shell writes them into the child's /proc/PID/uid_map and
# gid_map while the child waits on a fifo, then lets it go on. The child execs
# the command after that, so the command starts as root of the namespace with
# its capabilities. setgroups stays allowed: the writer may set groups out here.
identity_namespace() {
  local dir mapper status=0
  dir=$(mktemp -d)
  mkfifo "$dir/child" "$dir/mapped"
  (
    read -r pid <"$dir/child" || exit 0
    answer=failed
    if echo '0 0 4294967295' >"/proc/$pid/uid_map" && echo '0 0 4294967295' >"/proc/$pid/gid_map"; then
      answer=mapped
    fi
    echo "$answer" >"$dir/mapped"
  ) &
  mapper=$!
  unshare --user --mount --propagation private sh -c '
    echo $$ >"$1/child"
    read -r answer <"$1/mapped"
    [ "$answer" = mapped ] || { echo "cross-arm64: the namespace got no identity user and group maps" >&2; exit 1; }
    shift
    exec "$@"' sh "$dir" "$@" || status=$?
  # The mapper is still waiting only when unshare failed before it wrote its
  # process id; it has not been reaped, so its id is still its own.
  kill "$mapper" 2>/dev/null || true
  wait "$mapper" 2>/dev/null || true
  rm -rf "$dir"
  return $status
}

# Runs a command in the namespace described at the head of this file, where the
# kernel starts every aarch64 ELF program under qemu-aarch64 (P: the program
# keeps its argv[0]; F: the emulator is opened here, once).
emulated() {
  local rule=':qbx-aarch64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  rule+=':\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  rule+=":$(command -v qemu-aarch64):PF"
  local namespace=(unshare --map-root-user --mount --propagation private)
  [ "$mapping" = identity ] && namespace=(identity_namespace)
  QEMU_LD_PREFIX=$arm64_root "${namespace[@]}" sh -c '
    misc=/proc/sys/fs/binfmt_misc
    mount -t binfmt_misc binfmt_misc $misc && printf "%s" "$1" >$misc/register || {
      echo "cross-arm64: no binfmt_misc of its own in a user namespace (Linux 6.7 or later)" >&2
      exit 1
    }
    shift
    exec "$@"' sh "$rule" "$@"
}
# One aarch64 program run directly under the emulator.
arm64_run=(qemu-aarch64 -L "$arm64_root")

build() {
  # Configured every time: a changed toolchain file or setting takes effect.
  cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DQBX_ARM64_DEV:PATH="$dev" -DQBX_ARM64_ROOT:PATH="$arm64_root" -DCMAKE_PREFIX_PATH="$gtest/prefix" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DQBX_BENCH=OFF -DQBX_FUZZ=OFF >/dev/null
  restore_programs
  cmake --build "$out" -j "$jobs"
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
    "${arm64_run[@]}" "$out/qbxdir/bin/qbxasm" -o "$work/$name.arm64.42m" "$src"
    if ! cmp -s "$work/$name.42m" "$work/$name.arm64.42m"; then
      echo "FAIL $name: the aarch64 qbxasm writes other bytes than the x86-64 one"
      failed=1
    fi
    local arch run
    for arch in x86 arm64; do
      run=("$root/build/release/qbxdir/bin/qbxrun")
      [ $arch = arm64 ] && run=("${arm64_run[@]}" "$root/$out/qbxdir/bin/qbxrun")
      rm -f "$work/$arch/items.db"
      sqlite3 "$work/$arch/items.db" 'pragma user_version = 1'
      (cd "$work/$arch" && env -u QBXDIR "${run[@]}" "$work/$name.42m" >"$work/$name.$arch.out" 2>&1) ||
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

# The installation a device gets: installed, moved, checked file by file, run.
installed_tree() {
  local work top failed=0 f kind want paths elf=0
  work=$(mktemp -d)
  if ! cmake --install "$out" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    rm -rf "$work"
    return 1
  fi
  top=$work/moved/qbx
  mkdir -p "$work/moved"
  mv "$work/prefix" "$top"
  while IFS= read -r -d '' f; do
    if [ "$(head -c 4 "$f" | tr -d '\0')" != $'\x7fELF' ]; then
      case "$f" in
        "$top"/bin/* | *.so) echo "FAIL ${f#"$top"/}: not an ELF file"; failed=1 ;;
      esac
      continue
    fi
    elf=$((elf + 1))
    kind=$(readelf -h "$f" | sed -n 's/^ *Machine: *//p')
    [ "$kind" = AArch64 ] || { echo "FAIL ${f#"$top"/}: built for $kind"; failed=1; }
    want='$ORIGIN/../lib'
    case "$f" in "$top"/lib/*) want='$ORIGIN' ;; esac
    paths=$(readelf -d "$f" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
    [ "$paths" = "$want" ] || { echo "FAIL ${f#"$top"/}: run path '$paths', not '$want'"; failed=1; }
  done < <(find "$top" -type f -print0)
  echo "installed: $elf ELF files, each AArch64 with its run path relative to itself"
  mkdir "$work/run"
  local got
  got=$(cd "$work/run" && env -u QBXDIR -u QBXLDPATH -u LD_LIBRARY_PATH \
    "${arm64_run[@]}" "$top/bin/qbxrun" "$root/$out/examples/hello.42m" 2>&1) || got+=" (exit $?)"
  if [ "$got" = "hello, world" ]; then
    echo "moved tree: qbxrun runs hello: $got"
  else
    echo "FAIL moved tree: qbxrun runs hello: $got"
    failed=1
  fi
  rm -rf "$work"
  return $failed
}

# Tests left out of the emulated run (see the head of this file): pairs of a
# pattern of test names and the reason; the label java goes too.
left_out=(
  'NwxLib\.KeyStoreThroughTheJavaMachine$|^NwxKeyStore\.'
  'they start an x86-64 JVM inside the aarch64 test process'
  '^ClassBuiltins\.MessageServerDatagramWakesTheWait$'
  'qemu-user 7.2 does not emulate the socket option IP_MULTICAST_IF'
)
# Run on their own, with the emulator's bound on their address space (256 MiB).
own_bound='^MyAllocDeathTest\.OutOfMemoryEndsAtOnceWithoutExitHandlers$|^XmlHostile\.AFailedAllocationRefusesTheRead$'
tests_log=$out/Testing/cross-arm64-tests.log

emulated_tests() {
  # The recorded test times of the x86-64 build put the long tests first.
  local costs=$out/Testing/Temporary/CTestCostData.txt
  if [ ! -s "$costs" ] && [ -f tests/costs/release.txt ]; then
    mkdir -p "$(dirname "$costs")"
    cp tests/costs/release.txt "$costs"
  fi
  if [ "$(id -u)" -eq 0 ] && identity_namespace true; then
    mapping=identity
  else
    echo "cross-arm64: no identity user maps here (not root); the namespace maps this user only" >&2
    left_out+=(
      '^SecurityClasses\.AccessDeniedInAnUnprivilegedChild$|^XmlCryptoLifetime$'
      'the namespace maps only the invoking user, so their child cannot switch to another user'
    )
  fi
  local excluded=$own_bound i status=0
  for ((i = 0; i < ${#left_out[@]}; i += 2)); do excluded+="|${left_out[i]}"; done
  mkdir -p "$out/Testing"
  : >"$tests_log"
  emulated ctest --test-dir "$out" --output-on-failure -j "$jobs" -LE java -E "$excluded" 2>&1 |
    tee -a "$tests_log" || status=1
  QEMU_RESERVED_VA=0x10000000 emulated ctest --test-dir "$out" --output-on-failure --no-tests=error -R "$own_bound" 2>&1 |
    tee -a "$tests_log" || status=1
  return $status
}

# The summary's part on the tests: ctest's counts and every test left out.
tests_summary() {
  [ -s "$tests_log" ] || return 0
  echo "=== cross-arm64 tests"
  grep -E '^[0-9]+% tests passed' "$tests_log" | sed 's/^/    /'
  local i
  {
    echo "left out (label java): the JVM here is an x86-64 one, which an aarch64 process cannot load"
    ctest --test-dir "$out" -N -L java | sed -n 's/^ *Test *#[0-9]*: /      /p'
    for ((i = 0; i < ${#left_out[@]}; i += 2)); do
      echo "left out: ${left_out[i + 1]}"
      ctest --test-dir "$out" -N -LE java -R "${left_out[i]}" | sed -n 's/^ *Test *#[0-9]*: /      /p'
    done
  } | sed 's/^/    /'
}

rm -f "$tests_log"
phase packages packages
phase gtest build_gtest
phase build build
phase modules same_modules
phase install installed_tree
if ((run_tests)); then
  phase tests emulated_tests
fi
