# The object store against hand-written SQLite doing the same work.
pkg_check_modules(SQLITE3_BENCH REQUIRED IMPORTED_TARGET sqlite3)
add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
target_link_libraries(store_bench PRIVATE store PkgConfig::SQLITE3_BENCH benchmark::benchmark)
