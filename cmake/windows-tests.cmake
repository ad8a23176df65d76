# The tests of the Windows build, run under Wine by ctest. Included by the
# test part of CMakeLists.txt before the test binaries are made.

# Labels built: the terminal tests need tmux or a pty, the external ones
# Linux field tools; the subprocess tests wait for children through POSIX
# calls throughout (child_process_win32.cpp starts and waits for ours).
set(DVX_TEST_LABELS unit in-process)

# No dvxtool on Windows (see the top of CMakeLists.txt): neither its fixtures
# (the container writer needs libarchive) nor its tests.
list(FILTER DVX_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/tests/fixtures/dvxtool_[a-z_]+\\.cpp$")
# The damaged-image fixture checks what dvxtool's salvage reports.
list(FILTER DVX_TEST_SUPPORT_SOURCES EXCLUDE REGEX "/tests/fixtures/damaged_image\\.cpp$")

# Test files that need POSIX, each with its reason.
set(DVX_TESTS_NOT_ON_HOST
  # dvxtool and its fixture (the dvxtool_* files are added below)
  ${CMAKE_SOURCE_DIR}/tests/unit/tools/image_source_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/in-process/archive/salvage_test.cpp
  # the e2e fixture opens paths as char strings (wide on Windows)
  ${CMAKE_SOURCE_DIR}/tests/unit/archive/set_reader_test.cpp
  # FIFOs (mkfifo)
  ${CMAKE_SOURCE_DIR}/tests/in-process/dos/dos_files_test.cpp
  # fork and waitpid around an in-process run
  ${CMAKE_SOURCE_DIR}/tests/in-process/driver/run_inprocess_test.cpp
  # loop devices and mounts
  ${CMAKE_SOURCE_DIR}/tests/in-process/platform/real_media_test.cpp
  # POSIX signals (SIGINT, SIGTSTP, SIGPIPE) raised at the process
  ${CMAKE_SOURCE_DIR}/tests/in-process/platform/signals_test.cpp
  # permission bits and errno values of Linux devices (geteuid, ENXIO)
  ${CMAKE_SOURCE_DIR}/tests/in-process/platform/media_source_test.cpp
)

# Every dvxtool test, whatever its label, as new ones come.
file(GLOB DVX_DVXTOOL_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*/tools/dvxtool_*_test.cpp)
list(APPEND DVX_TESTS_NOT_ON_HOST ${DVX_DVXTOOL_TESTS})

# dvx.exe restores the sample set through a mapped drive A:, the prompts
# answered from a pipe (the script runs Wine itself).
add_test(NAME WindowsSampleRestore
  COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/windows-sample-restore.sh
    $<TARGET_FILE:dvx> ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/sample-restore)
set_tests_properties(WindowsSampleRestore PROPERTIES LABELS subprocess TIMEOUT 120)
