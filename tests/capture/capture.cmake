# The screen grab under real Xvfb screens and RandR monitors. The executable runs once per monitor
# layout, each under an Xvfb of that layout's size; the plain run is the single 1920x1080 screen.
kestrova_add_test(test_capture FOLDER capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_capture.cpp X11
  TIMEOUT 120)
kestrova_add_layout_runs(test_capture single_scaled:960x540 side_by_side:3840x1080
  mixed_scale:3840x1080 mixed_scale_left_high:3840x1080 primary_right:3840x1080 uneven:3200x1080
  inset:3840x1200)
# The same pictures through plain GetImage, the road taken where the X server has no shared memory.
add_test(NAME test_capture_uneven_plain_getimage
  COMMAND ${KESTROVA_TEST_ENV} --x11 --size 3200x1080 -- $<TARGET_FILE:test_capture> uneven)
set_tests_properties(test_capture_uneven_plain_getimage PROPERTIES LABELS "capture;x11" TIMEOUT 120
  ENVIRONMENT "KESTROVA_CAPTURE_NO_SHM=1;KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};KESTROVA_BINARY_DIR=${PROJECT_BINARY_DIR}")
# Under a bare Xvfb, whose root window stays black: what Xwayland hands out without a portal.
kestrova_add_test(test_capture_backend FOLDER capture X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_capture_backend.cpp)
