kestrova_add_test(test_pointer_constraints FOLDER canvas
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pointer_constraints.cpp)
