# kelvaron phases --ut: runs the built executable in UTC with the C locale.
kelvaron_gtest(phases_ut_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/phases_ut_test.cpp
  DEPS Qt6::Core
)
target_compile_definitions(phases_ut_tests PRIVATE
  KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>")
add_dependencies(phases_ut_tests kelvaron)
