add_executable(bench_region_selector ${CMAKE_CURRENT_LIST_DIR}/region_selector.cpp)
target_link_libraries(bench_region_selector PRIVATE kestrova_core)
target_compile_definitions(bench_region_selector PRIVATE
  KESTROVA_REF4K="${PROJECT_SOURCE_DIR}/../shared/bench/ref4k.png")
