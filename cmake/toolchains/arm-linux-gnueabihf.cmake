# 32-bit ARM (ARMv7-A, hard float, Thumb-2 code by default): Debian's arm-linux-gnueabihf cross compiler.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(OV_CROSS_TRIPLE arm-linux-gnueabihf)
set(OV_CROSS_QEMU qemu-arm)
# GCC notes that it passes some C++ arguments differently since GCC 7.1; the SDK's boundaries are C, and
# everything inside is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
