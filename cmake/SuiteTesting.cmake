# A test build of the streaming client's sources: the operations of stream/test_settings.h and
# client/video_test_settings.h read the environment (tests/support/kestrio_test_settings.cpp)
# instead of being fixed.
function(suite_test_build target)
  set_target_properties(${target} PROPERTIES KESTRIO_TEST_BUILD ON)
endfunction()

# One ctest test per test program: each start of a Windows program under Wine costs
# a fraction of a second, so cases are grouped inside the program, not split per case.
function(suite_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  suite_test_build(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} deps::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
