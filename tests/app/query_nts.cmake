# kelvaron query with Network Time Security, run as a separate process inside
# run_with_nts_chronyd.sh (a fresh network namespace where chronyd serves NTS
# on localhost): an authenticated query, server.txt's nts:// lines, and the
# key exchange's refusals against the test's own TLS server (the NTS code
# linked in for it). The program loads its NTS module from its folder.
if(KELVARON_CHRONY_TESTS AND NOT WIN32 AND TARGET kelvaron_nts)
  kelvaron_gtest(query_nts_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/query_nts_test.cpp
            ${PROJECT_SOURCE_DIR}/tests/sntp/nts_ke_server.cpp
    DEPS kelvaron_app kelvaron_nts
    WRAPPER ${PROJECT_SOURCE_DIR}/tests/sntp/run_with_nts_chronyd.sh
    ENV KELVARON_CHRONYD=${KELVARON_CHRONYD}
    LABELS network chrony
  )
  target_include_directories(query_nts_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)
  # A module with the entry point that refuses every program, as one left
  # from another build does.
  add_library(query_nts_foreign_module MODULE ${CMAKE_CURRENT_LIST_DIR}/foreign_nts_module.cpp)
  target_compile_definitions(query_nts_tests PRIVATE KELVARON_EXECUTABLE="$<TARGET_FILE:kelvaron>"
    KELVARON_NTS_MODULE="$<TARGET_FILE:kelvaron_nts_module>"
    KELVARON_FOREIGN_NTS_MODULE="$<TARGET_FILE:query_nts_foreign_module>")
  add_dependencies(query_nts_tests kelvaron query_nts_foreign_module)
endif()
