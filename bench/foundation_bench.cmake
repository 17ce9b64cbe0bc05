# Foundation benchmarks: JSON into Value against simdjson's own parse of the same bytes.
pkg_check_modules(FOUNDATION_BENCH_SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
add_executable(foundation_bench ${CMAKE_CURRENT_LIST_DIR}/foundation_bench.cpp)
target_link_libraries(foundation_bench PRIVATE
  foundation benchmark::benchmark PkgConfig::FOUNDATION_BENCH_SIMDJSON)
tunora_path_definitions(foundation_bench
  FOUNDATION_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/platform/foundation/tests/fixtures")
