# The real window under Xvfb, read through the accessibility bus, against a
# real chronyd on 127.0.0.1:123 in a fresh network namespace. Screenshots
# are kept in <build>/tests/e2e/artifacts.
if(KELVARON_E2E)
  if(NOT KELVARON_CHRONYD)
    find_program(KELVARON_CHRONYD chronyd HINTS ${CMAKE_BINARY_DIR}/tools/chrony/usr/sbin PATHS /usr/sbin /sbin)
  endif()
  add_test(NAME e2e_window
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window.sh $<TARGET_FILE:kelvaron> ${KELVARON_CHRONYD}
            ${CMAKE_BINARY_DIR}/tests/e2e/artifacts)
  set_tests_properties(e2e_window PROPERTIES TIMEOUT 600 LABELS "e2e;window"
    ENVIRONMENT "TZ=Europe/Berlin;LC_ALL=C.UTF-8;LANG=C.UTF-8")
endif()
