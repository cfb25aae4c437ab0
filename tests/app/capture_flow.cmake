# The same flow twice: at scale 1 and with QT_SCALE_FACTOR=2 set before the application starts.
foreach(variant IN ITEMS test_capture_flow test_capture_flow_scaled)
  kestrova_add_test(${variant} FOLDER app X11 NET
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_capture_flow.cpp
            ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp
            ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.h)
endforeach()
target_compile_definitions(test_capture_flow_scaled PRIVATE KESTROVA_TEST_SCALE=2)
