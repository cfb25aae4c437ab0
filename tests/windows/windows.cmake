# The whole program for Windows: cross-built with Qt for mingw-w64 and packed (scripts/windows/),
# then run under Wine. The build is the fixture of the Wine tests; its dependencies come from the
# cache after the first run. Label win32: the sanitizer pass leaves these out.
if(NOT WIN32)
  set(windows_build ${PROJECT_BINARY_DIR}/windows)
  add_test(NAME windows_build COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows/build.sh --tests ${windows_build})
  # Started first: on a machine without the cache it is the longest step of the suite.
  set_tests_properties(windows_build PROPERTIES LABELS "win32" TIMEOUT 3000 COST 10000
    FIXTURES_SETUP windows_build)

  # The test programs that do not need Linux tools, as Windows programs.
  add_test(NAME test_windows_units
    COMMAND ${KESTROVA_TEST_ENV} --x11 -- ${PROJECT_SOURCE_DIR}/scripts/windows/run-tests.sh ${windows_build})
  # The packed program as a user meets it: tray, hotkeys, overlay, editor, upload.
  add_test(NAME test_windows_program
    COMMAND ${KESTROVA_TEST_ENV} --tray -- ${CMAKE_CURRENT_LIST_DIR}/test_program_wine.sh ${windows_build})
  set_tests_properties(test_windows_units test_windows_program PROPERTIES LABELS "win32;x11" TIMEOUT 900
    FIXTURES_REQUIRED windows_build
    ENVIRONMENT "KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};KESTROVA_BINARY_DIR=${PROJECT_BINARY_DIR}")
  # Wine's tray and menus answer slowly while other Wine programs load the machine: the program
  # test runs on its own.
  set_tests_properties(test_windows_program PROPERTIES RUN_SERIAL TRUE)
endif()

if(WIN32)
  kestrova_add_test(test_secrets_dpapi FOLDER windows WINDOWS
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_secrets_dpapi.cpp)
  target_include_directories(test_secrets_dpapi PRIVATE ${PROJECT_SOURCE_DIR}/tests/settings)
  kestrova_add_test(test_log_lines FOLDER windows WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_log_lines.cpp)
endif()
