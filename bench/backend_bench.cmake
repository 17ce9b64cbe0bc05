# Backend benchmarks: the start-up requests against the development backend into an empty store.
add_executable(backend_bench ${CMAKE_CURRENT_LIST_DIR}/backend_bench.cpp)
target_link_libraries(backend_bench PRIVATE tunora_app devbackend benchmark::benchmark)
