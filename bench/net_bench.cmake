# URL sessions against raw curl multi on a loopback server.
pkg_check_modules(NET_BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(NET_BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
add_executable(net_bench ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp)
target_link_libraries(net_bench PRIVATE net benchmark::benchmark PkgConfig::NET_BENCH_HTTPLIB PkgConfig::NET_BENCH_CURL)
