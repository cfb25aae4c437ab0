kestrova_add_test(test_hotkey_capture FOLDER dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hotkey_capture.cpp)
kestrova_add_test(test_preferences_dialog FOLDER dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_preferences_dialog.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dialog_test_support.h)
