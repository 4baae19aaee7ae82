# The window's geometry end to end: under Xvfb with and without openbox, in a
# 14 pt font through qt6ct, at a scale of 1.5 and with -reverse, read through
# X and the accessibility bus, against the test's SNTP responder in a fresh
# network namespace. Screenshots are kept in <build>/tests/e2e/artifacts.
if(KELVARON_E2E)
  add_test(NAME e2e_window_geometry
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/geometry.sh $<TARGET_FILE:kelvaron> ${CMAKE_BINARY_DIR}/tests/e2e/artifacts)
  set_tests_properties(e2e_window_geometry PROPERTIES TIMEOUT 300 LABELS "e2e;window"
    ENVIRONMENT "TZ=Europe/Berlin;LC_ALL=C.UTF-8;LANG=C.UTF-8")
endif()
