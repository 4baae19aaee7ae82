# kelvaron query with Network Time Security, run as a separate process inside
# run_with_nts_chronyd.sh (a fresh network namespace where chronyd serves NTS
# on localhost): an authenticated query, server.txt's nts:// lines, and the
# key exchange's refusals against the test's own TLS server.
if(KELVARON_CHRONY_TESTS AND NOT WIN32)
  kelvaron_gtest(query_nts_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/query_nts_test.cpp
            ${PROJECT_SOURCE_DIR}/tests/sntp/nts_ke_server.cpp
    DEPS kelvaron_app
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/sntp/run_with_nts_chronyd.sh
    ENV KELVARON_CHRONYD=${KELVARON_CHRONYD}
    LABELS network chrony
  )
  target_include_directories(query_nts_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)
  target_compile_definitions(query_nts_tests PRIVATE KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>")
  add_dependencies(query_nts_tests kelvaron)
endif()
