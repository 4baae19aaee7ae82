# Installation into a temporary prefix, and the Debian package built from
# this tree (skipped where the Debian tools are missing).
add_test(NAME install_tree
  COMMAND ${KELVARON_NETNS_WRAPPER} ${CMAKE_CURRENT_LIST_DIR}/install.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_tree PROPERTIES TIMEOUT 120 LABELS install)

add_test(NAME debian_package COMMAND ${CMAKE_CURRENT_LIST_DIR}/package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(debian_package PROPERTIES TIMEOUT 600 LABELS install SKIP_RETURN_CODE 77)
