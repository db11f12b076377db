# Linux on arm64, cross-built with Debian's aarch64-linux-gnu-g++ and tested under qemu-aarch64-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(triplet aarch64-linux-gnu)
set(qemu_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
