# The locale's formats for the Qt-free formatter. Built from its own source so
# that it does not wait for the rest of the app library.
kelvaron_gtest(locale_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/locale_settings_test.cpp
          ${PROJECT_SOURCE_DIR}/app/locale_settings.cpp
  DEPS Qt6::Core kelvaron_astro kelvaron_base
  # The zone name that Qt's long time format ends with is then "UTC".
  ENV TZ=UTC
)
