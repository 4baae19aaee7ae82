# kelvaron panel: runs the built executable with a fixed zone and locale.
kelvaron_gtest(panel_command_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_command_test.cpp
  DEPS Qt6::Core
)
target_compile_definitions(panel_command_tests PRIVATE
  KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>")
add_dependencies(panel_command_tests kelvaron)

# The instants the panel covers, against its calculations.
kelvaron_gtest(panel_range_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_range_test.cpp
  DEPS kelvaron_app
)
