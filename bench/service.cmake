# Drawing and encoding one picture, and answering a request from the cache.
# bench/service.sh measures the whole service over loopback against nginx.
if(TARGET biaobai_service_picture)
  add_executable(bench_service service_bench.cpp ${PROJECT_SOURCE_DIR}/tests/service/test_renderer.cpp)
  target_link_libraries(bench_service PRIVATE biaobai_service_picture biaobai_service_core PkgConfig::HarfBuzz benchmark::benchmark)
  set_target_properties(bench_service PROPERTIES AUTOMOC OFF)
endif()

# The strike pictures' decoders side by side; libspng (libspng-dev) only for this.
pkg_check_modules(SPNG IMPORTED_TARGET spng)
find_package(PNG)
if(TARGET biaobai_service_picture AND SPNG_FOUND AND PNG_FOUND)
  add_executable(bench_strike_png strike_png_bench.cpp)
  target_link_libraries(bench_strike_png PRIVATE biaobai_service_picture PkgConfig::SPNG PNG::PNG PkgConfig::HarfBuzz benchmark::benchmark)
  set_target_properties(bench_strike_png PROPERTIES AUTOMOC OFF)
endif()
