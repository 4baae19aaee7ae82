# Reading the first line of "server.txt", shared by the window and the query.
kelvaron_gtest(server_file_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_file_test.cpp
  DEPS kelvaron_app
)
