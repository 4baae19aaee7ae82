# The window, offscreen, in a network namespace of its own where the test's
# SNTP server takes 127.0.0.1:123 and [::1]:123 (root may bind port 123 there).
# The clock guards refuse any setting of the clock the test does not fake.
set(window_netns_wrapper)
set(window_netns_env)
if(KELVARON_NETNS_TESTS)
  set(window_netns_wrapper unshare -n sh -c "ip link set lo up && exec \"$@\"" sh)
  set(window_netns_env KELVARON_TEST_NETNS=1)
endif()
kelvaron_gtest(window_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/sntp/ntp_responder.cpp
          ${PROJECT_SOURCE_DIR}/tests/moonpicture/qt_application.cpp
  DEPS kelvaron_app kelvaron_clock_guard
  ENV QT_QPA_PLATFORM=offscreen TZ=UTC LC_ALL=C.UTF-8 ${window_netns_env}
  WRAPPER ${window_netns_wrapper}
  LABELS network window
)
target_include_directories(window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/sntp)
