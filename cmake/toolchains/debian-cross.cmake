# What both Debian cross toolchains share; included by a toolchain file that sets CMAKE_SYSTEM_PROCESSOR,
# OV_CROSS_TRIPLE and OV_CROSS_QEMU.
#
# The compiler brings the target's libc and libstdc++ in /usr/<triple>. The SDK's dependencies come from a
# sysroot of the target's Debian -dev packages (tools/cross/setup.sh), OV_TARGET_SYSROOT, by default
# /opt/orvia-cross/<triple>. Programs built here run on this machine through qemu-user, which reads the
# target's loader and libc from /usr/<triple> (-L); LD_LIBRARY_PATH names that libc first, so the loader
# never mixes it with a multiarch libc of the same target installed on the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${OV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${OV_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${OV_CROSS_TRIPLE})

if(NOT OV_TARGET_SYSROOT)
  if(DEFINED ENV{OV_TARGET_SYSROOT})
    set(OV_TARGET_SYSROOT $ENV{OV_TARGET_SYSROOT})
  else()
    set(OV_TARGET_SYSROOT /opt/orvia-cross/${OV_CROSS_TRIPLE})
  endif()
endif()
set(OV_TARGET_SYSROOT ${OV_TARGET_SYSROOT} CACHE PATH "The target's -dev packages, unpacked")
# try_compile projects read this file again and must find the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OV_TARGET_SYSROOT)

set(CMAKE_FIND_ROOT_PATH ${OV_TARGET_SYSROOT} /usr/${OV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR}
    "${OV_TARGET_SYSROOT}/usr/lib/${OV_CROSS_TRIPLE}/pkgconfig:${OV_TARGET_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${OV_TARGET_SYSROOT})

set(ov_target_libdir ${OV_TARGET_SYSROOT}/usr/lib/${OV_CROSS_TRIPLE})
# The sysroot's shared libraries name their own dependencies (libmbedtls needs libmbedx509, ...).
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${ov_target_libdir}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${ov_target_libdir}")

find_program(OV_QEMU_PROGRAM ${OV_CROSS_QEMU})
if(OV_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OV_QEMU_PROGRAM} -L /usr/${OV_CROSS_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${OV_CROSS_TRIPLE}/lib:${ov_target_libdir})
endif()
