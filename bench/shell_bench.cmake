# Start-up of the application program, headless, against the development backend.
add_executable(shell_bench ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp)
target_link_libraries(shell_bench PRIVATE tunora_app devbackend benchmark::benchmark)
tunora_path_definitions(shell_bench TUNORA_VANTRA_PROGRAM "$<TARGET_FILE:tunora_vantra>")
add_dependencies(shell_bench tunora_vantra)
