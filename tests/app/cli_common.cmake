kelvaron_gtest(cli_common_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_common_test.cpp
  DEPS kelvaron_app
)
