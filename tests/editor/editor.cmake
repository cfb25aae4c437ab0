kestrova_add_test(test_editor_window FOLDER editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_window.cpp)
kestrova_add_test(test_editor_upload FOLDER editor NET
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_upload.cpp
          ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp
          ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.h)
