# kestrova-cloud, the upload service, as a running program: the tray program's own upload()
# against it, bad input, load, crashes and shutdown.
if(TARGET kestrova-cloud)
  kestrova_add_test(test_cloud_parts FOLDER cloud
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cloud_parts.cpp)
  if(TARGET test_cloud_parts)
    target_link_libraries(test_cloud_parts PRIVATE kestrova_cloud_lib)
  endif()
  kestrova_add_test(test_cloud_service FOLDER cloud NET TIMEOUT 600
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cloud_service.cpp
            ${CMAKE_CURRENT_LIST_DIR}/cloud_process.cpp ${CMAKE_CURRENT_LIST_DIR}/cloud_process.h
            ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp)
  if(TARGET test_cloud_service)
    target_link_libraries(test_cloud_service PRIVATE kestrova_cloud_lib)
    target_include_directories(test_cloud_service PRIVATE ${PROJECT_SOURCE_DIR}/tests/upload)
    target_compile_definitions(test_cloud_service PRIVATE
      KESTROVA_CLOUD_PROGRAM="$<TARGET_FILE:kestrova-cloud>")
    add_dependencies(test_cloud_service kestrova-cloud)
  endif()
endif()
