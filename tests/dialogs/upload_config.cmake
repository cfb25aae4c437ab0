kestrova_add_test(test_upload_config_dialog FOLDER dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_config_dialog.cpp
          ${CMAKE_CURRENT_LIST_DIR}/modal_watch.h ${CMAKE_CURRENT_LIST_DIR}/upload_dialog_support.h)
kestrova_add_test(test_upload_config_connection FOLDER dialogs NET TIMEOUT 600
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_config_connection.cpp
          ${CMAKE_CURRENT_LIST_DIR}/modal_watch.h ${CMAKE_CURRENT_LIST_DIR}/upload_dialog_support.h
          ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp
          ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.h)
kestrova_add_test(test_upload_config_dialog_x11 FOLDER dialogs TRAY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_config_dialog_x11.cpp
          ${CMAKE_CURRENT_LIST_DIR}/modal_watch.h)
