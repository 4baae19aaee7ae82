# The commands' JSON writer.
kelvaron_gtest(json_writer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_writer_test.cpp
  DEPS kelvaron_app
)
