# kelvaron query in zones away from UTC, against the shifted SNTP responder of
# tests/sntp on loopback. The built-in servers point at loopback, and with
# KELVARON_NETNS_TESTS the program runs in a fresh network namespace.
kelvaron_gtest(query_zone_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/query_zone_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/sntp/ntp_responder.cpp
  DEPS kelvaron_sntp
  ENV ${KELVARON_NETNS_ENV}
  WRAPPER ${KELVARON_NETNS_WRAPPER}
  LABELS network
)
target_include_directories(query_zone_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)
target_compile_definitions(query_zone_tests PRIVATE KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>")
add_dependencies(query_zone_tests kelvaron)
