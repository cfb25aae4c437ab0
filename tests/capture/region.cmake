kestrova_add_test(test_region_selector FOLDER capture WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_selector.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h)
kestrova_add_test(test_region_selector_x11 FOLDER capture X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_selector_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h
  ${CMAKE_CURRENT_LIST_DIR}/xdotool.h)
# One overlay window per RandR monitor, each run under an Xvfb of its layout's size.
kestrova_add_test(test_region_overlay_x11 FOLDER capture X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_overlay_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h
  ${CMAKE_CURRENT_LIST_DIR}/xdotool.h ENV_ARGS --size 3840x1080)
kestrova_add_layout_runs(test_region_overlay_x11 primary_right:3840x1080 three_offset:4224x1280)
