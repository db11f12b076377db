# Linux on s390x, cross-built with Debian's s390x-linux-gnu-g++ and tested under qemu-s390x-static.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(triplet s390x-linux-gnu)
set(qemu_arch s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
