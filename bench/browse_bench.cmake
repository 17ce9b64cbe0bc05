# The search tab's first frame (landing page with its chips) and the all-results page's first
# frame over a stored result of 1,000 episodes; My radio's first frame with 200 favourites; the
# episode table of a podcast of 5,000 episodes in a store of 66,000, its first frame and its
# scroll frames.
add_executable(browse_bench ${CMAKE_CURRENT_LIST_DIR}/browse_bench.cpp)
target_link_libraries(browse_bench PRIVATE tunora_app benchmark::benchmark)
