# The bash completion, loaded into a non-interactive bash, against the
# options the built program lists.
add_test(NAME bash_completion
  COMMAND bash --norc --noprofile ${CMAKE_CURRENT_LIST_DIR}/completion.sh
          ${PROJECT_SOURCE_DIR}/resources/linux/kelvaron.bash-completion $<TARGET_FILE:kelvaron>)
set_tests_properties(bash_completion PROPERTIES TIMEOUT 60 LABELS cli)
