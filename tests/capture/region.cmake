kestrova_add_test(test_region_selector FOLDER capture WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_selector.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h)
kestrova_add_test(test_region_selector_x11 FOLDER capture X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_selector_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h
  ${CMAKE_CURRENT_LIST_DIR}/xdotool.h)
