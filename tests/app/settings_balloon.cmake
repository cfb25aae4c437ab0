kestrova_add_test(test_settings_balloon FOLDER app TRAY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings_balloon.cpp)
