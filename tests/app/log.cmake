kestrova_add_test(test_log FOLDER app SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_log.cpp)
kestrova_add_test(test_unhandled FOLDER app WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_unhandled.cpp)
