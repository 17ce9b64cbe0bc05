# Backend benchmarks: the start-up requests against the development backend into an empty store.
# The backend is the dev-backend program, started by the benchmark as a process of its own.
add_executable(backend_bench ${CMAKE_CURRENT_LIST_DIR}/backend_bench.cpp)
target_link_libraries(backend_bench PRIVATE tunora_app benchmark::benchmark)
add_dependencies(backend_bench dev-backend)
tunora_path_definitions(backend_bench
  TUNORA_DEV_BACKEND_PROGRAM "$<TARGET_FILE:dev-backend>")
