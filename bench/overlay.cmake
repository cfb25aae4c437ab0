add_executable(bench_overlay ${CMAKE_CURRENT_LIST_DIR}/overlay_bench.cpp)
target_link_libraries(bench_overlay PRIVATE kestrova_core)
