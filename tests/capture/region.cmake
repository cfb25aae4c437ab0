kestrova_add_test(test_region_selector FOLDER capture WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_selector.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h)
kestrova_add_test(test_region_selector_x11 FOLDER capture X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_selector_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h
  ${CMAKE_CURRENT_LIST_DIR}/xdotool.h)
# One overlay window per RandR monitor, each run under an Xvfb of its layout's size.
kestrova_add_test(test_region_overlay_x11 FOLDER capture X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_region_overlay_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/region_picture.h
  ${CMAKE_CURRENT_LIST_DIR}/xdotool.h ENV_ARGS --size 3840x1080)
foreach(layout IN ITEMS primary_right:3840x1080 three_offset:4224x1280)
  string(REPLACE ":" ";" parts ${layout})
  list(GET parts 0 name)
  list(GET parts 1 size)
  add_test(NAME test_region_overlay_x11_${name}
    COMMAND ${KESTROVA_TEST_ENV} --x11 --size ${size} -- $<TARGET_FILE:test_region_overlay_x11> ${name})
  set_tests_properties(test_region_overlay_x11_${name} PROPERTIES LABELS "capture;x11" TIMEOUT 120
    ENVIRONMENT "KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};KESTROVA_BINARY_DIR=${PROJECT_BINARY_DIR}")
endforeach()
