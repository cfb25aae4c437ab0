add_executable(upload_bench ${CMAKE_CURRENT_LIST_DIR}/upload_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp)
target_link_libraries(upload_bench PRIVATE kestrova_core)
target_include_directories(upload_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/upload)
target_compile_definitions(upload_bench PRIVATE
  KESTROVA_REF4K="${PROJECT_SOURCE_DIR}/../shared/bench/ref4k.png")
