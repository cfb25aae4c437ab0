kestrova_add_test(test_hotkey_capture FOLDER dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hotkey_capture.cpp)
kestrova_add_test(test_preferences_dialog FOLDER dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_preferences_dialog.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dialog_test_support.h)
kestrova_add_test(test_preferences_x11 FOLDER dialogs TRAY TIMEOUT 240
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_preferences_x11.cpp
          ${CMAKE_CURRENT_LIST_DIR}/dialog_test_support.h)
