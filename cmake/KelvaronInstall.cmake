# Installation, laid out as a Debian package wants it:
#
#   <prefix>/lib/kelvaron/kelvaron      the program
#   <prefix>/lib/kelvaron/modules/kelvaron-nts.so  its NTS module
#   <prefix>/bin/kelvaron               -> ../lib/kelvaron/kelvaron
#   <prefix>/lib/kelvaron/server.txt    -> the configuration file below
#   <etc>/kelvaron/server.txt           names the server; /etc for the prefix
#                                       /usr, <prefix>/etc otherwise
#   <prefix>/share/applications, metainfo, icons/hicolor, doc/kelvaron
#   <prefix>/share/bash-completion/completions/kelvaron
#
# The program reads "server.txt" beside its executable (the link's target
# folder, since it finds itself through /proc/self/exe), so users edit the
# file in /etc and nothing needs writing below /usr. The paths that depend on
# the prefix are worked out when installing, so that `cmake --install
# --prefix P` and the package (installed into a staging folder as /usr) both
# get them right.

set(KELVARON_APP_ID org.kelvaron.Kelvaron)
set(KELVARON_RESOURCES ${PROJECT_SOURCE_DIR}/resources)

# The configuration file names the built-in default server.
configure_file(${KELVARON_RESOURCES}/linux/server.txt.in ${PROJECT_BINARY_DIR}/server.txt @ONLY)

# Linked only against system libraries: no run-time search path.
set_target_properties(kelvaron PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")
install(TARGETS kelvaron RUNTIME DESTINATION lib/kelvaron)
if(TARGET kelvaron_nts_module)
  set_target_properties(kelvaron_nts_module PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")
  install(TARGETS kelvaron_nts_module LIBRARY DESTINATION lib/kelvaron/${KELVARON_NTS_MODULE_DIR})
endif()

set(_install_links [[
  # file(INSTALL) puts DESTDIR in front by itself; the links are made here.
  set(_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_config_dir "/etc/kelvaron")
    set(_server_link_target "/etc/kelvaron/server.txt")
  else()
    set(_config_dir "${CMAKE_INSTALL_PREFIX}/etc/kelvaron")
    set(_server_link_target "../../etc/kelvaron/server.txt")
  endif()
  file(INSTALL DESTINATION "${_config_dir}" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES "@PROJECT_BINARY_DIR@/server.txt")
  file(MAKE_DIRECTORY "${_prefix}/bin")
  message(STATUS "Installing: ${_prefix}/bin/kelvaron -> ../lib/kelvaron/kelvaron")
  file(CREATE_LINK "../lib/kelvaron/kelvaron" "${_prefix}/bin/kelvaron" SYMBOLIC)
  message(STATUS "Installing: ${_prefix}/lib/kelvaron/server.txt -> ${_server_link_target}")
  file(CREATE_LINK "${_server_link_target}" "${_prefix}/lib/kelvaron/server.txt" SYMBOLIC)
]])
# @PROJECT_BINARY_DIR@ is filled in now; the rest is evaluated when installing.
string(CONFIGURE "${_install_links}" _install_links @ONLY)
install(CODE "${_install_links}")

install(FILES ${KELVARON_RESOURCES}/linux/${KELVARON_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${KELVARON_RESOURCES}/linux/${KELVARON_APP_ID}.metainfo.xml DESTINATION share/metainfo)
# Found there by bash-completion when the command is first completed.
install(FILES ${KELVARON_RESOURCES}/linux/kelvaron.bash-completion
        DESTINATION share/bash-completion/completions RENAME kelvaron)
foreach(size 16 32 64 128)
  install(FILES ${KELVARON_RESOURCES}/icons/kelvaron-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${KELVARON_APP_ID}.png)
endforeach()

# Debian's documentation files: the copyright, the changelog and the manual
# page, compressed without a time stamp, so that the package is the same from
# build to build.
set(_changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_changelog_gz}
  COMMAND gzip -n -9 -c ${KELVARON_RESOURCES}/linux/changelog > ${_changelog_gz}
  DEPENDS ${KELVARON_RESOURCES}/linux/changelog
  VERBATIM)
set(_manual_gz ${PROJECT_BINARY_DIR}/kelvaron.1.gz)
add_custom_command(OUTPUT ${_manual_gz}
  COMMAND gzip -n -9 -c ${KELVARON_RESOURCES}/linux/kelvaron.1 > ${_manual_gz}
  DEPENDS ${KELVARON_RESOURCES}/linux/kelvaron.1
  VERBATIM)
add_custom_target(kelvaron_compressed_docs ALL DEPENDS ${_changelog_gz} ${_manual_gz})
install(FILES ${KELVARON_RESOURCES}/linux/copyright ${_changelog_gz} DESTINATION share/doc/kelvaron)
install(FILES ${_manual_gz} DESTINATION share/man/man1)
