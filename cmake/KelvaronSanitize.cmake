# AddressSanitizer and UndefinedBehaviorSanitizer for every target of the
# build (KELVARON_SANITIZE). Undefined behaviour aborts the program instead of
# printing a line and going on, so a test that meets it fails.
set(KELVARON_SANITIZE_FLAGS
  -fsanitize=address,undefined
  -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
add_compile_options(${KELVARON_SANITIZE_FLAGS})
add_link_options(${KELVARON_SANITIZE_FLAGS})
# GCC's instrumented code trips its own -Wmaybe-uninitialized inside
# libstdc++ (std::regex's states, std::function moves) where nothing is read
# uninitialised; the build without sanitizers keeps the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND KELVARON_WARNINGS -Wno-maybe-uninitialized)
endif()

# The sanitizers' settings for every test and for the programs the tests
# start (kelvaron itself, the clock service stand-in), also when ctest is run
# by hand: ctest reads this file before any test folder, so the settings are
# in its environment already while it lists the GoogleTest cases. Settings
# given from outside win.
#   LSAN_OPTIONS  leaks of named third-party libraries only, see tests/lsan.supp
#   ASAN_OPTIONS  also the order in which globals of different files are set up
#   UBSAN_OPTIONS a stack for every report
set(kelvaron_sanitizer_environment ${CMAKE_BINARY_DIR}/sanitizer_environment.cmake)
file(WRITE ${kelvaron_sanitizer_environment} "\
if(NOT DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} \"detect_leaks=1:check_initialization_order=1:strict_init_order=1\")
endif()
if(NOT DEFINED ENV{LSAN_OPTIONS})
  set(ENV{LSAN_OPTIONS} \"suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0\")
endif()
if(NOT DEFINED ENV{UBSAN_OPTIONS})
  set(ENV{UBSAN_OPTIONS} \"print_stacktrace=1:halt_on_error=1\")
endif()
")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${kelvaron_sanitizer_environment})
