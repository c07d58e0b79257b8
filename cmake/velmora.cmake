# One folder under src/ is one static library velmora_<name> and, when the
# folder has *_test.cc files, one test binary <name>_test.
#
#   velmora_folder(NAME codec DEPS velmora_base OpenSSL::Crypto)
#
# TEST_PROPERTIES are further CTest properties of each test case (for
# example FIXTURES_REQUIRED postgresql).
#
# Sources are every *.cc of the folder except the tests; files ending in
# _posix.cc or _win32.cc are taken only on their own system, and so are
# tests ending in _posix_test.cc or _win32_test.cc.

function(velmora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A test program's own code (the tests, not the code under test) is compiled
# at -O1 in the optimised build: GoogleTest's templates then take a third
# less time to compile, and what tests do runs as fast. In the sanitizer
# builds (Debug) it is compiled at -O0, which takes 40% less time than their
# -O1; the code under test keeps -O1 and every check. In the sanitizer
# builds GoogleTest's and GoogleMock's headers are also precompiled once per
# test program (each file would otherwise parse them again). Not in the
# optimised builds (the release build, the Windows cross build): there
# GCC 12, given the precompiled header, no longer keeps quiet about the
# false -Warray-bounds of the string copies of libstdc++ (and of mingw-w64's
# wchar.h) inlined into the tests at -O1.
function(velmora_test_code target)
  velmora_warnings(${target})
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1> $<$<CONFIG:Debug>:-O0>)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

function(velmora_folder)
  cmake_parse_arguments(F "" "NAME" "DEPS;TEST_DEPS;TEST_PROPERTIES" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(sources "")
  set(tests "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_win32_test\\.cc$" AND NOT WIN32)
    elseif(src MATCHES "_posix_test\\.cc$" AND WIN32)
    elseif(src MATCHES "_test\\.cc$")
      list(APPEND tests ${src})
    elseif(src MATCHES "_win32\\.cc$" AND NOT WIN32)
    elseif(src MATCHES "_posix\\.cc$" AND WIN32)
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  set(lib velmora_${F_NAME})
  if(sources)
    add_library(${lib} STATIC ${sources})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${lib} PUBLIC ${F_DEPS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${lib} INTERFACE ${F_DEPS})
  endif()
  if(sources)
    velmora_warnings(${lib})
  endif()
  if(tests AND VELMORA_TESTS)
    set(test_bin ${F_NAME}_test)
    add_executable(${test_bin} ${tests})
    target_link_libraries(${test_bin} PRIVATE ${lib} ${F_TEST_DEPS} GTest::gmock GTest::gtest_main)
    velmora_test_code(${test_bin})
    if(WIN32)
      # Run through wine, where starting a process takes seconds: one CTest
      # test per binary rather than one per case.
      add_test(NAME ${test_bin} COMMAND ${test_bin})
      set_tests_properties(${test_bin} PROPERTIES ENVIRONMENT "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    else()
      gtest_discover_tests(${test_bin} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${F_TEST_PROPERTIES})
    endif()
  endif()
endfunction()
