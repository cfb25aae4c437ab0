add_executable(bench_pointer ${CMAKE_CURRENT_LIST_DIR}/pointer_bench.cpp)
target_link_libraries(bench_pointer PRIVATE kestrova_core)
target_compile_definitions(bench_pointer PRIVATE
  KESTROVA_REF4K="${PROJECT_SOURCE_DIR}/../shared/bench/ref4k.png")
