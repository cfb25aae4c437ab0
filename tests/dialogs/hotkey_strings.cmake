kestrova_add_test(test_hotkey_strings FOLDER dialogs WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hotkey_strings.cpp)
