# Helpers shared by every folder's CMakeLists.

# tunora_add_tests(<name> [DIR <folder>] [LABELS <labels...>] LIBS <libs...>): one
# GoogleTest program from the folder's tests/*.cpp (or <folder>/*.cpp), registered with
# ctest test by test and labelled by its name and LABELS ("x11": runs on a private X display
# it starts itself; "program": drives the real program).
function(tunora_add_tests name)
  cmake_parse_arguments(T "" "DIR" "LIBS;LABELS" ${ARGN})
  if(NOT TUNORA_BUILD_TESTS)
    return()
  endif()
  if(NOT T_DIR)
    set(T_DIR tests)
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*.cpp)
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${TUNORA_TEST_TIMEOUT}
                       LABELS ${name})
  if(T_LABELS)
    # More than one label does not survive the discovery script's PROPERTIES; they are set
    # on the discovered tests (${name}_TESTS) by a file ctest reads after the discovery's.
    set(_labels ${name} ${T_LABELS})
    set(_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${_file} "foreach(_test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${_test}\" PROPERTIES LABELS \"${_labels}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
  endif()
endfunction()

# tunora_add_subsystem(<folder> [LIBS <platform libs...>] [EXCLUDE <sources...>]): the
# folder's *.cpp (main.cpp and EXCLUDE aside: sources the folder builds into a library of their
# own) become an object library that joins tunora_app; its tests/ link tunora_app.
function(tunora_add_subsystem folder)
  cmake_parse_arguments(S "" "" "LIBS;EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  foreach(_excluded IN LISTS S_EXCLUDE)
    list(REMOVE_ITEM _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${_excluded})
  endforeach()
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
