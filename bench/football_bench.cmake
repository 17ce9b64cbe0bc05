# Football benchmarks: the matches fetch and ingest against the development backend (in process).
add_executable(football_bench ${CMAKE_CURRENT_LIST_DIR}/football_bench.cpp)
target_link_libraries(football_bench PRIVATE tunora_app devbackend benchmark::benchmark)
tunora_path_definitions(football_bench TUNORA_RESOURCES_DIR "${CMAKE_SOURCE_DIR}/resources")
