add_executable(bench_canvas ${CMAKE_CURRENT_LIST_DIR}/canvas_bench.cpp)
target_link_libraries(bench_canvas PRIVATE kestrova_core)
target_compile_definitions(bench_canvas PRIVATE
  KESTROVA_REF4K="${PROJECT_SOURCE_DIR}/../shared/bench/ref4k.png")
