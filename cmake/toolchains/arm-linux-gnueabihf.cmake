# 32-bit ARM (ARMv7-A, hard float, Thumb-2 code by default): Debian's arm-linux-gnueabihf cross compiler.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(OV_CROSS_TRIPLE arm-linux-gnueabihf)
set(OV_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
