# From a play command to the first sound of the running program (over MPRIS, on a private
# display, bus and development backend), beside a bare playbin on the same stream.
pkg_check_modules(FIRSTSOUNDBENCH IMPORTED_TARGET gstreamer-1.0 gio-2.0)
if(TARGET testsupport_program AND FIRSTSOUNDBENCH_FOUND)
  add_executable(first_sound_bench ${CMAKE_CURRENT_LIST_DIR}/first_sound_bench.cpp)
  target_link_libraries(first_sound_bench PRIVATE testsupport_program PkgConfig::FIRSTSOUNDBENCH
                        benchmark::benchmark)
  tunora_path_definitions(first_sound_bench
    TUNORA_VANTRA_PROGRAM "$<TARGET_FILE:tunora_vantra>"
    DEV_BACKEND_PROGRAM "$<TARGET_FILE:dev-backend>"
    DEV_BACKEND_FIXTURES "${PROJECT_SOURCE_DIR}/tools/dev-backend/fixtures")
  add_dependencies(first_sound_bench tunora_vantra dev-backend)
endif()
