# What the running program costs at rest and while playing (CPU, PSS), on a private display,
# bus and development backend, beside a bare playbin on the same stream.
pkg_check_modules(FOOTPRINTBENCH_GST IMPORTED_TARGET gstreamer-1.0)
if(TARGET testsupport_program AND TARGET tunora-widget AND FOOTPRINTBENCH_GST_FOUND)
  add_executable(footprint_bench ${CMAKE_CURRENT_LIST_DIR}/footprint_bench.cpp)
  target_link_libraries(footprint_bench PRIVATE testsupport_program PkgConfig::FOOTPRINTBENCH_GST
                        benchmark::benchmark)
  tunora_path_definitions(footprint_bench
    TUNORA_VANTRA_PROGRAM "$<TARGET_FILE:tunora_vantra>"
    TUNORA_WIDGET_PROGRAM "$<TARGET_FILE:tunora-widget>"
    DEV_BACKEND_PROGRAM "$<TARGET_FILE:dev-backend>")
  add_dependencies(footprint_bench tunora_vantra tunora-widget dev-backend)
endif()
