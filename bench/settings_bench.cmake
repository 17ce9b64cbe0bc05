# Diagnostics screen costs: rebuilding the tree of large logs to its first frame, and opening
# the biggest section.
add_executable(settings_bench ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
target_link_libraries(settings_bench PRIVATE tunora_app benchmark::benchmark)
