# Catalogue benchmarks: station look-up-or-create and the recents query on a real store.
add_executable(catalogue_bench ${CMAKE_CURRENT_LIST_DIR}/catalogue_bench.cpp)
target_link_libraries(catalogue_bench PRIVATE tunora_app benchmark::benchmark)
