# The portal is asked for while there is no portal to answer.
kestrova_add_test(test_capture_failure FOLDER app TRAY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_capture_failure.cpp ${CMAKE_CURRENT_LIST_DIR}/tray_balloon.h)
set_property(TEST test_capture_failure APPEND PROPERTY ENVIRONMENT KESTROVA_CAPTURE_BACKEND=portal)
