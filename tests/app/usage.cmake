# Each command's usage against the manual page, the README and the program's
# help.
kelvaron_gtest(usage_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/usage_test.cpp
  DEPS kelvaron_app
)
target_compile_definitions(usage_tests PRIVATE
  KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>" KELVARON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(usage_tests kelvaron)
