# `kelvaron query --nts` through a UDP relay that alters chronyd's replies
# (a transmit timestamp, the authenticator, a replay, the Unique Identifier),
# in a fresh network namespace: each a clear error, no time, a nonzero exit.
# About 15 s.
if(KELVARON_E2E)
  if(NOT KELVARON_CHRONYD)
    find_program(KELVARON_CHRONYD chronyd HINTS ${CMAKE_BINARY_DIR}/tools/chrony/usr/sbin PATHS /usr/sbin /sbin)
  endif()
  add_test(NAME e2e_nts_relay
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/nts_relay.sh $<TARGET_FILE:kelvaron> ${KELVARON_CHRONYD})
  set_tests_properties(e2e_nts_relay PROPERTIES TIMEOUT 120 LABELS "e2e;nts;chrony"
    ENVIRONMENT "LC_ALL=C.UTF-8;LANG=C.UTF-8")
endif()
