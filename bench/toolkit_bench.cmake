# Toolkit costs: downsizing a downloaded logo before it is stored, and palette look-ups.
add_executable(toolkit_bench ${CMAKE_CURRENT_LIST_DIR}/toolkit_bench.cpp)
target_link_libraries(toolkit_bench PRIVATE tunora_app benchmark::benchmark)
