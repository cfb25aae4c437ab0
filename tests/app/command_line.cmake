kestrova_add_test(test_command_line FOLDER app SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_command_line.cpp)
# The real program against an instance in the test, and real instances of its own.
kestrova_add_test(test_instance_x11 FOLDER app TRAY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_instance_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/kestrova_process.h
          ${CMAKE_CURRENT_LIST_DIR}/tray_balloon.h)
# One-shot captures of the real program: a known picture on the screen, real pointer events.
kestrova_add_test(test_one_shot_x11 FOLDER app X11 NET
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_one_shot_x11.cpp ${CMAKE_CURRENT_LIST_DIR}/kestrova_process.h
          ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.cpp ${PROJECT_SOURCE_DIR}/tests/upload/fixture_servers.h)
foreach(t test_instance_x11 test_one_shot_x11)
  if(TARGET ${t})
    add_dependencies(${t} kestrova)
  endif()
endforeach()
if(UNIX AND NOT APPLE)
  add_test(NAME test_install COMMAND ${CMAKE_CURRENT_LIST_DIR}/test_install.sh ${PROJECT_BINARY_DIR})
  set_tests_properties(test_install PROPERTIES LABELS "app" TIMEOUT 120)
endif()
