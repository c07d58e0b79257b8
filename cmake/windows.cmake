# What the Windows build takes instead of the Linux libraries: WinHTTP and
# CNG come with Windows. The header-only libraries and GoogleTest come from
# the toolchain when it builds natively (MSYS2's packages); a cross build
# takes the host's: the header-only libraries and GoogleTest's sources
# (/usr/src/googletest), built here. Included by the top CMakeLists.txt when
# WIN32.
#
# A cross build reaches the host's headers through a directory of links
# that holds only them, never through /usr/include, which would mix the
# host's C library headers into the mingw build.
if(CMAKE_CROSSCOMPILING)
  set(host_headers ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  file(CREATE_LINK /usr/include/nlohmann ${host_headers}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
else()
  find_package(nlohmann_json 3 REQUIRED)
endif()

# Every executable runs with the UTF-8 active code page (argv, getenv and
# the narrow file API in UTF-8) through its application manifest.
set(manifest_obj ${PROJECT_BINARY_DIR}/velmora_manifest.o)
set(manifest_rc ${PROJECT_SOURCE_DIR}/src/platform/velmora_win32.rc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${manifest_rc} ${PROJECT_SOURCE_DIR}/src/platform/velmora_win32.manifest)
if(NOT CMAKE_RC_COMPILER)
  find_program(CMAKE_RC_COMPILER windres REQUIRED)
endif()
execute_process(COMMAND ${CMAKE_RC_COMPILER} -I ${PROJECT_SOURCE_DIR}/src/platform ${manifest_rc} -o ${manifest_obj}
  RESULT_VARIABLE rc_result)
if(NOT rc_result EQUAL 0)
  message(FATAL_ERROR "windres failed on ${manifest_rc}")
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${manifest_obj}")

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)
# mingw's g++ 12 reports a false -Wrestrict inside std::string at -O3 (GCC
# bug 105329); the Linux g++ 12 of the same release does not.
add_compile_options(-Wno-restrict)

if(VELMORA_TESTS AND CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
elseif(VELMORA_TESTS)
  find_package(GTest REQUIRED)
endif()
