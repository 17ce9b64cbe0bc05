# One hour of the real program on a private display, bus and development backend: a station
# plays, screens open in turn, resident memory is sampled (run by hand, not in CI).
if(TARGET testsupport_program AND TARGET tunora-widget)
  add_executable(e2e_session ${CMAKE_CURRENT_LIST_DIR}/e2e_session.cpp)
  target_link_libraries(e2e_session PRIVATE testsupport_program benchmark::benchmark)
  tunora_path_definitions(e2e_session
    TUNORA_VANTRA_PROGRAM "$<TARGET_FILE:tunora_vantra>"
    TUNORA_WIDGET_PROGRAM "$<TARGET_FILE:tunora-widget>"
    DEV_BACKEND_PROGRAM "$<TARGET_FILE:dev-backend>")
  add_dependencies(e2e_session tunora_vantra tunora-widget dev-backend)
endif()
# Its short form joins the end-to-end suite: a minute, every screen opened by touch at least
# once, the station playing throughout (77: no Xvfb here, skipped).
if(TARGET e2e_session AND TUNORA_BUILD_TESTS)
  add_test(NAME e2e_session_short COMMAND e2e_session)
  set_tests_properties(e2e_session_short PROPERTIES
    ENVIRONMENT "E2E_SESSION_MINUTES=1;E2E_SESSION_SAMPLE_SECONDS=10;E2E_SESSION_SCREEN_SECONDS=3;E2E_SESSION_CHECK=1"
    LABELS "e2e;program;x11" RESOURCE_GROUPS "display:1" COST 60 TIMEOUT ${TUNORA_TEST_TIMEOUT}
    SKIP_RETURN_CODE 77)
endif()
