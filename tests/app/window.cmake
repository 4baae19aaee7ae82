# The window, offscreen on a screen of 1920 x 1200, against the test's SNTP
# servers on loopback at ports the system gives (no root needed; with
# KELVARON_NETNS_TESTS in a network namespace of its own). The clock guards
# refuse any setting of the clock the test does not fake.
kelvaron_gtest(window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/sntp/ntp_responder.cpp
          ${PROJECT_SOURCE_DIR}/tests/moonpicture/qt_application.cpp
  DEPS kelvaron_app kelvaron_clock_guard
  ENV "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/offscreen_large.json" TZ=UTC LC_ALL=C.UTF-8
      ${KELVARON_NETNS_ENV}
  WRAPPER ${KELVARON_NETNS_WRAPPER}
  LABELS network window
)
target_include_directories(window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)
