# Cross build for 64-bit Arm Linux with Debian's cross compiler and the arm64
# libraries installed beside the host's (multiarch). The programs it makes run
# on the build machine through qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers and libraries of the target come from /usr's multiarch folders and
# the cross compiler's own; programs (pkg-config, bash) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest (and test discovery) run the target's programs under the emulator.
# They load the arm64 multiarch C library beside the other arm64 libraries;
# not the cross compiler's copy (-L /usr/aarch64-linux-gnu): its loader with
# the multiarch libraries leaves condition variables waiting for ever.
find_program(WHORLVIEW_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WHORLVIEW_QEMU_AARCH64})
