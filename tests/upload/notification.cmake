kestrova_add_test(test_notification FOLDER upload WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_notification.cpp)
kestrova_add_test(test_notification_x11 FOLDER upload X11 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_notification_x11.cpp)
