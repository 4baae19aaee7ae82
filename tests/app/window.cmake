# The window, offscreen on a screen of 1920 x 1200, against the test's SNTP
# servers on loopback at ports the system gives (no root needed; with
# KELVARON_NETNS_TESTS in a network namespace of its own). The clock guards
# refuse any setting of the clock the test does not fake. The NTS code is
# linked in (kelvaron_nts).
set(window_nts)
if(TARGET kelvaron_nts)
  set(window_nts kelvaron_nts)
endif()
kelvaron_gtest(window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/sntp/ntp_responder.cpp
          ${PROJECT_SOURCE_DIR}/tests/sntp/nts_fake_server.cpp
          ${PROJECT_SOURCE_DIR}/tests/moonpicture/qt_application.cpp
  DEPS kelvaron_app kelvaron_clock_guard ${window_nts}
  ENV "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/offscreen_large.json" TZ=UTC LC_ALL=C.UTF-8
      ${KELVARON_NETNS_ENV}
  WRAPPER ${KELVARON_NETNS_WRAPPER}
  LABELS network window
)
target_include_directories(window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)

# The same window on a small screen, 1024 x 768 at a scale of 1.5 and of 2:
# where it does not fit at its designed place it is moved onto the screen.
foreach(scale 1.5 2)
  add_test(NAME window_small_screen_${scale}
    COMMAND ${KELVARON_NETNS_WRAPPER} $<TARGET_FILE:window_tests> --gtest_filter=WindowTest.SmallScreen*)
  set_tests_properties(window_small_screen_${scale} PROPERTIES LABELS "window" TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/offscreen_small.json;QT_SCALE_FACTOR=${scale};TZ=UTC;LC_ALL=C.UTF-8;${KELVARON_NETNS_ENV}")
endforeach()
