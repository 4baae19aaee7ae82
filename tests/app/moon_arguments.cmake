# The values of kelvaron moon's --rotation, --location and colour options.
kelvaron_gtest(moon_arguments_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/moon_arguments_test.cpp
  DEPS kelvaron_app
)
