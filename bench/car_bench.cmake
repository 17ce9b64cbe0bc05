# bench/car_bench: the car's connect and first build, a position tick, head-unit frames.
if(TARGET tunora_app)
  add_executable(car_bench ${CMAKE_CURRENT_LIST_DIR}/car_bench.cpp)
  target_link_libraries(car_bench PRIVATE tunora_app benchmark::benchmark)
endif()
