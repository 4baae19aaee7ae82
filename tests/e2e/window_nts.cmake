# The real window under Xvfb with "nts://localhost" in server.txt against a
# chronyd serving Network Time Security on loopback, in a fresh network
# namespace, read through the accessibility bus: the authenticated server
# time, and no time when the certificate is not trusted. About 10 s.
if(KELVARON_E2E)
  if(NOT KELVARON_CHRONYD)
    find_program(KELVARON_CHRONYD chronyd HINTS ${CMAKE_BINARY_DIR}/tools/chrony/usr/sbin PATHS /usr/sbin /sbin)
  endif()
  add_test(NAME e2e_window_nts
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/window_nts.sh $<TARGET_FILE:kelvaron> ${KELVARON_CHRONYD}
            ${CMAKE_BINARY_DIR}/tests/e2e/artifacts)
  set_tests_properties(e2e_window_nts PROPERTIES TIMEOUT 120 LABELS "e2e;window;nts"
    ENVIRONMENT "TZ=Europe/Berlin;LC_ALL=C.UTF-8;LANG=C.UTF-8")
endif()
