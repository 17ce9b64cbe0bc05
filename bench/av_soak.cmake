# One hour of a live loopback stream with title changes (not run by the tests).
if(TARGET av AND TARGET devbackend)
  add_executable(av_soak ${CMAKE_CURRENT_LIST_DIR}/av_soak.cpp)
  target_link_libraries(av_soak PRIVATE av devbackend)
endif()
