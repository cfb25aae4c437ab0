kestrova_add_test(test_hotkeys_x11 FOLDER app SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hotkeys_x11.cpp
                  TRAY TIMEOUT 240)
kestrova_add_test(test_hotkeys_unsupported FOLDER app
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hotkeys_unsupported.cpp)
