# From the program's start to its window mapped and its first frame, on a private X display,
# bus and development backend, with the main thread's steps from the program's trace marks.
if(TARGET testsupport_program)
  add_executable(start_bench ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
  target_link_libraries(start_bench PRIVATE testsupport_program benchmark::benchmark)
  tunora_path_definitions(start_bench
    TUNORA_VANTRA_PROGRAM "$<TARGET_FILE:tunora_vantra>"
    DEV_BACKEND_PROGRAM "$<TARGET_FILE:dev-backend>")
  add_dependencies(start_bench tunora_vantra dev-backend)
endif()
