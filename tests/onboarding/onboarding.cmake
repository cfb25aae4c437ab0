kestrova_add_test(test_illustrations FOLDER onboarding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_illustrations.cpp ${CMAKE_CURRENT_LIST_DIR}/onboarding_support.h)
kestrova_add_test(test_tutorial FOLDER onboarding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tutorial.cpp ${CMAKE_CURRENT_LIST_DIR}/onboarding_support.h)
kestrova_add_test(test_shortcuts_dialog FOLDER onboarding
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shortcuts_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/onboarding_support.h)
kestrova_add_test(test_first_run_x11 FOLDER onboarding TRAY
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_first_run_x11.cpp)
if(TARGET test_first_run_x11)
  add_dependencies(test_first_run_x11 kestrova)
  target_compile_definitions(test_first_run_x11 PRIVATE KESTROVA_EXE="$<TARGET_FILE:kestrova>")
endif()
