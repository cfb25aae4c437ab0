# The Qt-free Win32 layer, cross-compiled with mingw-w64 and run under Wine, as one test. Wine needs
# an X display for GDI, so the run gets an Xvfb of its own. The script fails clearly when mingw-w64
# or Wine is missing (a skip outside CI) rather than letting the layer go untested.
if(NOT WIN32)
  add_test(NAME test_win32_wine
    COMMAND ${KESTROVA_TEST_ENV} --x11 -- ${PROJECT_SOURCE_DIR}/scripts/run-wine-tests.sh
            ${PROJECT_BINARY_DIR}/win32)
  set_tests_properties(test_win32_wine PROPERTIES LABELS "win32;x11" TIMEOUT 900 SKIP_RETURN_CODE 77
    ENVIRONMENT "KESTROVA_SOURCE_DIR=${PROJECT_SOURCE_DIR};KESTROVA_BINARY_DIR=${PROJECT_BINARY_DIR}")
endif()
