# A 32-bit Linux build on a kernel that cannot run 32-bit programs runs its tests under qemu-i386
# (Debian package qemu-user), found here by itself; without it the tests are listed and fail at
# test time, and the build still completes. Test programs are asked for their tests when CTest
# runs, not while they are built, for the same reason.
if(WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 4 OR CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
set(probe ${CMAKE_BINARY_DIR}/probe-32bit/probe.c)
file(WRITE ${probe} "int main(void) { return 0; }\n")
try_run(GLITCH_PROBE_RUNS GLITCH_PROBE_COMPILES ${CMAKE_BINARY_DIR}/probe-32bit ${probe})
if(GLITCH_PROBE_RUNS STREQUAL "0")
  return()
endif()
find_program(GLITCH_QEMU_I386 qemu-i386)
if(GLITCH_QEMU_I386)
  message(STATUS "This kernel cannot run 32-bit programs: the tests run under ${GLITCH_QEMU_I386}")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GLITCH_QEMU_I386})
else()
  message(WARNING "This kernel cannot run 32-bit programs and there is no qemu-i386 "
                  "(apt-get install qemu-user): the tests cannot run")
endif()
