# A test build of the streaming client's sources: the operations of stream/test_settings.h and
# client/video_test_settings.h read the environment (tests/support/kestrio_test_settings.cpp),
# and the tick count of client/system_tick.h can move in Windows' steps
# (tests/support/windows_tick.cpp), instead of being fixed.
function(suite_test_build target)
  set_target_properties(${target} PROPERTIES KESTRIO_TEST_BUILD ON)
endfunction()

# One ctest test per test program: each start of a Windows program under Wine costs
# a fraction of a second, so cases are grouped inside the program, not split per case.
# OWN_SESSION: the program needs the screen, the keyboard focus or the sound device to itself;
# it runs in an X display, Wine prefix and PulseAudio daemon of its own
# (tests/support/run_in_own_session.sh), beside the other tests rather than alone after them.
function(suite_add_gtest name)
  cmake_parse_arguments(ARG "OWN_SESSION" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  suite_test_build(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} deps::gtest_main)
  if(ARG_OWN_SESSION)
    add_test(NAME ${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/run_in_own_session.sh
              $<TARGET_FILE:${name}> --gtest_color=no)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
