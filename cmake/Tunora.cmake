# Helpers shared by every folder's CMakeLists.

# tunora_add_tests(<name> LIBS <libs...>): one GoogleTest program from the folder's
# tests/*.cpp, registered with ctest test by test.
function(tunora_add_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  if(NOT TUNORA_BUILD_TESTS)
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TEST_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures"
    TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  include(GoogleTest)
  # Labelled by program, so that a run can pick programs (ctest -L).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()

# tunora_add_subsystem(<folder> [LIBS <platform libs...>]): the folder's *.cpp (main.cpp
# aside) become an object library that joins tunora_app; its tests/ link tunora_app.
function(tunora_add_subsystem folder)
  cmake_parse_arguments(S "" "" "LIBS" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  if(_srcs)
    add_library(tnr_${name} OBJECT ${_srcs})
    target_include_directories(tnr_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(tnr_${name} PUBLIC foundation ${S_LIBS})
    set_property(GLOBAL APPEND PROPERTY TUNORA_APP_PARTS tnr_${name})
  endif()
  tunora_add_tests(${name}_tests LIBS tunora_app)
  if(TARGET ${name}_tests)
    target_sources(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/testsupport/EndOfRun.cpp)
  endif()
endfunction()
