# The same flow twice: at scale 1 and with QT_SCALE_FACTOR=2 set before the application starts.
kestrova_add_test(test_capture_flow FOLDER app X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_capture_flow.cpp)
kestrova_add_test(test_capture_flow_scaled FOLDER app X11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_capture_flow.cpp)
target_compile_definitions(test_capture_flow_scaled PRIVATE KESTROVA_TEST_SCALE=2)
