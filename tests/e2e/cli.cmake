# The whole program from the outside: every subcommand run as a user would,
# inside a fresh network namespace where only loopback exists, so the
# built-in public servers can be named without anything leaving the machine.
if(KELVARON_E2E)
  add_test(NAME e2e_command_line
    COMMAND unshare -n sh -c "ip link set lo up && exec \"$@\"" sh
            ${CMAKE_CURRENT_LIST_DIR}/command_line.sh $<TARGET_FILE:kelvaron>)
  set_tests_properties(e2e_command_line PROPERTIES TIMEOUT 120 LABELS e2e
    ENVIRONMENT "TZ=Europe/Berlin;LC_ALL=C.UTF-8;LANG=C.UTF-8")
endif()
