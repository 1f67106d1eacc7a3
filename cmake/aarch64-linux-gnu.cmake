# Cross-building for arm64 on Debian: the compilers of g++-aarch64-linux-gnu,
# the libraries of the :arm64 -dev packages (multiarch, found by pkg-config
# and CMake's own search under the aarch64-linux-gnu triplet), and the
# programs, the tests' discovery included, run under qemu-user:
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake -DPELMOR_BUILD_GUI=OFF
#
# scripts/setup.sh's PELMOR_ARM64_PACKAGES installs all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Headers and libraries of the target only; programs (pkg-config, the
# compilers' tools) of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(PELMOR_QEMU_AARCH64 qemu-aarch64)
if(PELMOR_QEMU_AARCH64)
  # The :arm64 libraries bring their C library and loader by multiarch, so
  # qemu finds the programs' loader where it would be on arm64 (with -L and
  # the cross compiler's own C library, qemu 7.2 hangs in pthread_create).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PELMOR_QEMU_AARCH64})
endif()

# The Debian packages are for arm64 too.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
