# Small helpers shared by every folder's CMakeLists.txt.

# kelvaron_library(<name> SOURCES ... [DEPS ...])
# One static library per folder; the folder's parent is the include root, so
# code includes "base/datetime.h", "theories/moon_aux.h", ...
function(kelvaron_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KELVARON_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# KELVARON_NETNS_WRAPPER runs a test in a fresh network namespace with only
# loopback up, where a name lookup fails at once and nothing can leave the
# machine; KELVARON_NETNS_ENV tells the test it runs there. Both are empty
# unless KELVARON_NETNS_TESTS is on.
set(KELVARON_NETNS_WRAPPER)
set(KELVARON_NETNS_ENV)
if(KELVARON_NETNS_TESTS)
  set(KELVARON_NETNS_WRAPPER unshare -n sh -c "ip link set lo up && exec \"$@\"" sh)
  set(KELVARON_NETNS_ENV KELVARON_TEST_NETNS=1)
endif()

# kelvaron_gtest(<name> SOURCES ... [DEPS ...] [ENV ...] [LABELS ...] [NO_DISCOVER] [WRAPPER ...])
# A GoogleTest program registered with CTest, one CTest test per test case
# unless NO_DISCOVER or WRAPPER is given (then one CTest test for the program;
# WRAPPER is a command the program runs under, e.g. a network namespace).
function(kelvaron_gtest name)
  cmake_parse_arguments(ARG "NO_DISCOVER" "TIMEOUT" "SOURCES;DEPS;ENV;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KELVARON_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per program, run through CMAKE_CROSSCOMPILING_EMULATOR
    # (CMake puts it in front of a target named as the command): listing the
    # cases would start the emulator once per case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENV)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
  elseif(ARG_WRAPPER OR ARG_NO_DISCOVER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENV)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
    endif()
    if(ARG_LABELS)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  else()
    set(props TIMEOUT ${ARG_TIMEOUT})
    if(ARG_ENV)
      list(APPEND props ENVIRONMENT "${ARG_ENV}")
    endif()
    if(ARG_LABELS)
      list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
  endif()
endfunction()

# kelvaron_benchmark(<name> SOURCES ... [DEPS ...])
function(kelvaron_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${KELVARON_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
