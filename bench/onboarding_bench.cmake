# The interests page: one chip toggle with eight interests chosen, and the page from its
# scene to its first frame.
add_executable(onboarding_bench ${CMAKE_CURRENT_LIST_DIR}/onboarding_bench.cpp)
target_link_libraries(onboarding_bench PRIVATE tunora_app benchmark::benchmark)
