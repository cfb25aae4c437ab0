kestrova_add_test(test_toolbar FOLDER editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_toolbar.cpp ${CMAKE_CURRENT_LIST_DIR}/modal_dialog_support.h)
kestrova_add_test(test_editor_looks FOLDER editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_editor_looks.cpp ${CMAKE_CURRENT_LIST_DIR}/modal_dialog_support.h)
