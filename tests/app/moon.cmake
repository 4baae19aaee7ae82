# kelvaron moon, run as the built executable.
kelvaron_gtest(moon_command_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/moon_command_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/moonpicture/qt_application.cpp
  DEPS kelvaron_moonpicture kelvaron_platform Qt6::Widgets
  ENV QT_QPA_PLATFORM=offscreen
)
target_compile_definitions(moon_command_tests PRIVATE KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>")
add_dependencies(moon_command_tests kelvaron)
