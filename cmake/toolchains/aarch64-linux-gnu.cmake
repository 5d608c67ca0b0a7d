# 64-bit ARM (ARMv8-A): Debian's aarch64-linux-gnu cross compiler.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OV_CROSS_TRIPLE aarch64-linux-gnu)
set(OV_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
