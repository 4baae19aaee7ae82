# The Debian package: `cpack -G DEB` in a configured build tree (see
# scripts/build_deb.sh) gives kelvaron_2.0.0_amd64.deb with the installed tree
# of KelvaronInstall.cmake below /usr and /etc.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kelvaron developers")
set(CPACK_PACKAGE_CONTACT "The Kelvaron developers <developers@kelvaron.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "compare the computer's clock with a time server and see the Moon's phase")
# Installed as /usr, with the configuration file in /etc: the install rules
# place it from DESTDIR, which CPack sets to its staging folder.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kelvaron developers <developers@kelvaron.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kelvaron.org/")
# The run-time dependencies are read off the binary (dpkg-shlibdeps): the Qt
# libraries and the C++ run time, nothing of the build or the tests. No time
# service: the program sets the clock itself, or through the system's own
# time service when it lacks the right.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis is the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Kelvaron compares the computer's clock with an SNTP server, shows both
times and their difference every second, and can set the system clock to
the server's time.
.
Beside it, an astronomical panel shows the current moment: the Julian date,
universal and local time, the Moon's age, illumination, distance and size,
the Sun's distance and size, the instants of the current lunation's phases,
the lunation numbers and a blue-moon marker, next to a picture of the Moon in
its current phase. The command line (kelvaron panel, phases, query, moon)
answers without a display.
.
The server is named on the first line of /etc/kelvaron/server.txt (the
built-in ${KELVARON_DEFAULT_SERVER_HOST} to begin with); edit that file to
ask another server. It is a configuration file, so the edit survives
upgrades.")
# The server file is a configuration file of the package. No maintainer
# scripts: the package starts, stops and changes no service.
configure_file(${PROJECT_SOURCE_DIR}/resources/linux/conffiles ${PROJECT_BINARY_DIR}/debian/conffiles COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
