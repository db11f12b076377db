# Linux on armhf, cross-built with Debian's arm-linux-gnueabihf-g++ and tested under qemu-arm-static.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(triplet arm-linux-gnueabihf)
set(qemu_arch arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
