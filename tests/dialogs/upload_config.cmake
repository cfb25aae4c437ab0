kestrova_add_test(test_upload_config_dialog FOLDER dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_config_dialog.cpp
          ${CMAKE_CURRENT_LIST_DIR}/modal_watch.h ${CMAKE_CURRENT_LIST_DIR}/upload_dialog_support.h)
