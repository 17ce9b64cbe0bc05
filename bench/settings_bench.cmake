# The settings sheet: from its scene to the first rendered frame, every section shown.
add_executable(settings_bench ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
target_link_libraries(settings_bench PRIVATE tunora_app benchmark::benchmark)
