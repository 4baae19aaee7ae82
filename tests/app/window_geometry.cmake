# The window's geometry offscreen, on twelve screens at once: 1024 x 768,
# 1280 x 1024 and 1920 x 1080, each at device pixel ratios 1, 1.25, 1.5 and 2
# (offscreen_grid.json), in fonts of 9 to 16 points, against an SNTP
# responder of the test on loopback.
kelvaron_gtest(window_geometry_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_geometry_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/sntp/ntp_responder.cpp
          ${PROJECT_SOURCE_DIR}/tests/moonpicture/qt_application.cpp
  DEPS kelvaron_app kelvaron_clock_guard
  ENV "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/offscreen_grid.json" TZ=UTC LC_ALL=C.UTF-8
      ${KELVARON_NETNS_ENV}
  WRAPPER ${KELVARON_NETNS_WRAPPER}
  LABELS network window
)
target_include_directories(window_geometry_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)
