if(TARGET kestrova-cloud)
  add_executable(cloud_bench ${CMAKE_CURRENT_LIST_DIR}/cloud_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/cloud/cloud_process.cpp
    ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp)
  target_link_libraries(cloud_bench PRIVATE kestrova_core)
  target_include_directories(cloud_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/upload
    ${PROJECT_SOURCE_DIR}/tests/cloud)
  target_compile_definitions(cloud_bench PRIVATE
    KESTROVA_CLOUD_PROGRAM="$<TARGET_FILE:kestrova-cloud>"
    KESTROVA_REF4K="${PROJECT_SOURCE_DIR}/../shared/bench/ref4k.png")
  add_dependencies(cloud_bench kestrova-cloud)
endif()
