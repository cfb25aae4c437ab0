kestrova_add_test(test_hotkey_strings FOLDER dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hotkey_strings.cpp)
