kestrova_add_test(test_upload_switches FOLDER editor NET
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_switches.cpp
          ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp
          ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.h)
