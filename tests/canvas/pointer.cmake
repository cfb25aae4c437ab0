kestrova_add_test(test_pointer_constraints FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pointer_constraints.cpp)
kestrova_add_test(test_pointer FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pointer.cpp ${CMAKE_CURRENT_LIST_DIR}/test_pointer_support.h)
kestrova_add_test(test_text FOLDER canvas
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text.cpp ${CMAKE_CURRENT_LIST_DIR}/test_pointer_support.h)
