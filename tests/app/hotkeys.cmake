kestrova_add_test(test_hotkeys_x11 FOLDER app SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hotkeys_x11.cpp
                  TRAY TIMEOUT 240)
