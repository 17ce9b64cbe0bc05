# Toolkit costs: downsizing a downloaded logo before it is stored, palette look-ups and
# the blurred backdrop of the half-screen sheet.
add_executable(toolkit_bench ${CMAKE_CURRENT_LIST_DIR}/toolkit_bench.cpp)
target_link_libraries(toolkit_bench PRIVATE tunora_app benchmark::benchmark)
