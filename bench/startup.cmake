# Start-up and memory against a bare Qt window (startup.sh): the yardstick window
# and the waiter that times exec -> window mapped and reads the resident memory.
if(NOT BIAOBAI_BUILD_GUI)
  return()
endif()
add_executable(bench_bare_window ${CMAKE_CURRENT_SOURCE_DIR}/startup/bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE Qt6::Widgets)

find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(bench_map_waiter ${CMAKE_CURRENT_SOURCE_DIR}/startup/map_waiter.cpp)
target_link_libraries(bench_map_waiter PRIVATE PkgConfig::BENCH_XCB)
set_target_properties(bench_map_waiter PROPERTIES AUTOMOC OFF)
