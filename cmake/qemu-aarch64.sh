#!/bin/sh
# Runs an aarch64 program on this machine under qemu-aarch64 (the emulator the
# cross build's CMake puts in front of the programs it runs).
#   qemu-aarch64.sh PROGRAM [ARG...]
# No binfmt_misc handler starts aarch64 programs here, so a program that starts
# itself again by its argv[0] (GoogleTest's death tests run a fresh copy of the
# test program) would fail with "Exec format error". The program's argv[0]
# therefore names a link to this script, <folder>/.qemu/<name>, which runs
# <folder>/<name> under the emulator in the same way.
root=${QBX_ARM64_ROOT:-/}
case "$0" in
  */.qemu/*)
    prog=${0%/.qemu/*}/${0##*/}
    ;;
  *)
    prog=$1
    shift
    case "$prog" in /*) ;; *) prog=$PWD/$prog ;; esac
    link=${prog%/*}/.qemu/${prog##*/}
    if [ ! -L "$link" ]; then
      mkdir -p "${link%/*}" 2>/dev/null
      ln -s "$(readlink -f "$0")" "$link" 2>/dev/null
    fi
    ;;
esac
exec qemu-aarch64 -L "$root" -0 "${prog%/*}/.qemu/${prog##*/}" "$prog" "$@"
