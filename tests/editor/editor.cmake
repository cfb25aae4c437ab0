kestrova_add_test(test_editor_window FOLDER editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_window.cpp)
