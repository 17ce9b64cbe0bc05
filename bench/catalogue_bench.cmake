# Catalogue benchmarks on a real store, each beside hand-written SQLite doing the same work.
pkg_check_modules(SQLITE3_CATALOGUE_BENCH REQUIRED IMPORTED_TARGET sqlite3)
add_executable(catalogue_bench ${CMAKE_CURRENT_LIST_DIR}/catalogue_bench.cpp)
target_link_libraries(catalogue_bench PRIVATE tunora_app benchmark::benchmark
                      PkgConfig::SQLITE3_CATALOGUE_BENCH)
