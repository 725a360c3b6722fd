# Cross build for 64-bit ARM Linux (the devices' architecture) with Debian's
# cross compiler and the arm64 multiarch development packages
# (scripts/cross-arm64.sh installs both). Programs built here run on this
# machine under qemu-user: CMake puts the emulator in front of the tools that
# the build itself runs (the module writer, the message compiler) and of
# every test CTest starts.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries and their CMake and pkg-config files come from the arm64
# multiarch folders, never from the host's x86-64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian's libxmlsec1-dev cannot be installed for arm64 beside its x86-64
# build (it is not Multi-Arch: same), so its arm64 files are unpacked into
# QBX_ARM64_DEV (the libraries themselves are installed).
set(QBX_ARM64_DEV "" CACHE PATH "Folder of the arm64 development packages unpacked outside the system")
set(qbx_pc_dirs /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
if(QBX_ARM64_DEV)
  set(qbx_pc_dirs ${QBX_ARM64_DEV}/usr/lib/aarch64-linux-gnu/pkgconfig:${qbx_pc_dirs})
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${qbx_pc_dirs})
# The compiler checks read this file again in the same process: they must see
# the same folders, or they would set the search path back without them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QBX_ARM64_DEV QBX_ARM64_ROOT)
set(ENV{PKG_CONFIG_PATH} "")
# Programs run with the root's arm64 dynamic loader, /lib/ld-linux-aarch64.so.1
# of the multiarch C library (libc6:arm64) that the arm64 libraries came with.
# The cross compiler's own C library (/usr/aarch64-linux-gnu) is an older build
# of it: its loader with the multiarch libc.so breaks the child of fork.
set(QBX_ARM64_ROOT / CACHE PATH "Root folder qemu-aarch64 loads the arm64 libraries from")
# qemu-aarch64.sh runs a program under qemu-aarch64 in a way that lets the
# program start itself again; it takes the root from QBX_ARM64_ROOT in its
# environment (scripts/cross-arm64.sh passes the same root to both).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-aarch64.sh)
