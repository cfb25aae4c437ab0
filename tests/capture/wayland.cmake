# Captures in a headless Wayland session, natively and through Xwayland (needs root: sway runs as
# a system user of its own).
add_executable(test_wayland_session ${CMAKE_CURRENT_LIST_DIR}/test_wayland_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_picture.h)
target_link_libraries(test_wayland_session PRIVATE kestrova_core Qt6::Test)
target_include_directories(test_wayland_session PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME test_wayland_session
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/wayland_session.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:test_wayland_session>)
set_tests_properties(test_wayland_session PROPERTIES LABELS "capture;wayland" TIMEOUT 300
  SKIP_RETURN_CODE 77)
