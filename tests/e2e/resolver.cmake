# kelvaron query through a resolver of the test's that answers late, in a
# network and mount namespace of its own.
if(KELVARON_E2E)
  add_test(NAME e2e_query_slow_resolver
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/resolver.sh $<TARGET_FILE:kelvaron>)
  set_tests_properties(e2e_query_slow_resolver PROPERTIES TIMEOUT 120 LABELS e2e
    ENVIRONMENT "TZ=Europe/Berlin;LC_ALL=C.UTF-8;LANG=C.UTF-8")
endif()
