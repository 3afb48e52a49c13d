# Cross build for the console: 32-bit ARM, ARMv4T code for the ARM920T, soft
# float, static programs. The libraries come from a sysroot unpacked from
# Debian's armel packages (scripts/make-arm-sysroot); the C library and the
# compiler's own libraries come with the cross compiler.
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
#
# Programs built this way run on the build machine under qemu-arm, which CMake
# and CTest use as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

if(NOT ENGINE_ARM_SYSROOT)
  if(DEFINED ENV{ENGINE_ARM_SYSROOT})
    set(ENGINE_ARM_SYSROOT $ENV{ENGINE_ARM_SYSROOT})
  else()
    get_filename_component(ENGINE_ARM_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-arm-sysroot ABSOLUTE)
  endif()
endif()
set(ENGINE_ARM_SYSROOT ${ENGINE_ARM_SYSROOT} CACHE PATH "Libraries for the console, unpacked from Debian's armel packages")
# Try-compile projects see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ENGINE_ARM_SYSROOT)

set(arm_flags "-march=armv4t -mtune=arm920t -marm -mfloat-abi=soft -Wno-psabi")
set(CMAKE_C_FLAGS_INIT "${arm_flags} -isystem ${ENGINE_ARM_SYSROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "${arm_flags} -isystem ${ENGINE_ARM_SYSROOT}/usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${ENGINE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi")

# Headers and libraries from the sysroot (and the cross compiler's own), tools
# from the build machine.
set(CMAKE_FIND_ROOT_PATH ${ENGINE_ARM_SYSROOT} /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(ENV{PKG_CONFIG_LIBDIR} "${ENGINE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${ENGINE_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ENGINE_ARM_SYSROOT}")

# qemu-arm as an ARMv5 processor, the oldest it models that runs the armel
# libraries (they hold ARMv5 instructions); the project's own code is ARMv4T
# and is checked for that separately (scripts/test-arm).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-arm-launcher)
