# kelvaron query and the built-in server settings. The query tests run the
# program against the SNTP responder of tests/sntp on loopback; with
# KELVARON_NETNS_TESTS they run in a fresh network namespace, where the
# built-in public default can be tried safely (its resolution fails at once).
kelvaron_gtest(query_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/query_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/query_settings_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/sntp/ntp_responder.cpp
  DEPS kelvaron_app
  ENV ${KELVARON_NETNS_ENV}
  WRAPPER ${KELVARON_NETNS_WRAPPER}
  LABELS network
)
target_include_directories(query_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)
target_compile_definitions(query_tests PRIVATE KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>")
add_dependencies(query_tests kelvaron)
