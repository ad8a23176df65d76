# The tests of the Windows build, run under Wine by ctest. Included by the
# test part of CMakeLists.txt before the test binaries are made.

# Labels built: the terminal tests need tmux or a pty, the external ones
# Linux field tools; the subprocess tests wait for children through POSIX
# calls throughout (child_process_win32.cpp starts and waits for ours).
set(DVX_TEST_LABELS unit in-process)

# dvxtool is built without libarchive (see DVXTOOL_SOURCES in
# CMakeLists.txt): the fixture that writes zip and tar containers goes, the
# tests that read or write containers are subprocess tests, not built here.
list(FILTER DVX_TEST_SUPPORT_SOURCES EXCLUDE REGEX
  "/tests/fixtures/dvxtool_container_writer\\.cpp$")
# sys/wait.h for the dvxtool fixture, which waits for dvxtool.exe with
# waitpid (child_process_win32.cpp answers it).
set(DVX_TEST_SUPPORT_INCLUDES ${CMAKE_SOURCE_DIR}/cmake/win32-include)

# Test files that need POSIX, each with its reason.
set(DVX_TESTS_NOT_ON_HOST
  # the e2e fixture opens paths as char strings (wide on Windows)
  ${CMAKE_SOURCE_DIR}/tests/unit/archive/set_reader_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/in-process/archive/salvage_test.cpp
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

# dvx.exe restores the sample set through a mapped drive A:, the prompts
# answered from a pipe (the script runs Wine itself).
add_test(NAME WindowsSampleRestore
  COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/windows-sample-restore.sh
    $<TARGET_FILE:dvx> ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/sample-restore)
set_tests_properties(WindowsSampleRestore PROPERTIES LABELS subprocess TIMEOUT 120)

# dvxtool.exe lists, tests and extracts the sample set and FAT images that
# dvxpack.exe makes, and refuses a zip with its reason.
add_test(NAME WindowsDvxtool
  COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/windows-dvxtool-check.sh
    $<TARGET_FILE:dvxtool> $<TARGET_FILE:dvxpack> ${CMAKE_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/dvxtool-check)
set_tests_properties(WindowsDvxtool PROPERTIES LABELS subprocess TIMEOUT 180)
