add_executable(bench_editor ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(bench_editor PRIVATE kestrova_core)
target_compile_definitions(bench_editor PRIVATE
  KESTROVA_REF4K="${PROJECT_SOURCE_DIR}/../shared/bench/ref4k.png")
