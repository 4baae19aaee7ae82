# kelvaron phases: runs the built executable in UTC with the C locale, and
# compares it with kelvaron panel.
kelvaron_gtest(phases_command_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/phases_command_test.cpp
  DEPS Qt6::Core
)
target_compile_definitions(phases_command_tests PRIVATE
  KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>")
add_dependencies(phases_command_tests kelvaron)
