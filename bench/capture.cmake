add_executable(bench_capture ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(bench_capture PRIVATE kestrova_core)
target_compile_definitions(bench_capture PRIVATE
  KESTROVA_REF4K="${PROJECT_SOURCE_DIR}/../shared/bench/ref4k.png")
