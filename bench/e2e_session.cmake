# One hour of the real program on a private display, bus and development backend: a station
# plays, screens open in turn, resident memory is sampled (run by hand, not in CI).
if(TARGET testsupport_program AND TARGET tunora-widget)
  add_executable(e2e_session ${CMAKE_CURRENT_LIST_DIR}/e2e_session.cpp)
  target_link_libraries(e2e_session PRIVATE testsupport_program benchmark::benchmark)
  target_compile_definitions(e2e_session PRIVATE
    TUNORA_VANTRA_PROGRAM="$<TARGET_FILE:tunora_vantra>"
    TUNORA_WIDGET_PROGRAM="$<TARGET_FILE:tunora-widget>"
    DEV_BACKEND_PROGRAM="$<TARGET_FILE:dev-backend>")
  add_dependencies(e2e_session tunora_vantra tunora-widget dev-backend)
endif()
