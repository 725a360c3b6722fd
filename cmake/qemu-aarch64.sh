#!/bin/sh
# Runs an aarch64 program on this machine under qemu-aarch64 (the emulator the
# cross build's CMake puts in front of the programs it runs: the module writer
# and the message compiler during the build, every test program CTest starts).
#   qemu-aarch64.sh PROGRAM [ARG...]
# The emulator runs that one program. A program that starts another aarch64
# program (a test running qbxrun, a death test starting the test program
# again) needs the kernel to hand that one to the emulator too:
# scripts/cross-arm64.sh runs the tests where a binfmt_misc handler does.
exec qemu-aarch64 -L "${QBX_ARM64_ROOT:-/}" "$@"
