kestrova_add_test(test_sigv4 FOLDER upload WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sigv4.cpp)
kestrova_add_test(test_upload_record FOLDER upload WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_record.cpp)
kestrova_add_test(test_upload_servers FOLDER upload NET TIMEOUT 900
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_servers.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fixture_servers.cpp ${CMAKE_CURRENT_LIST_DIR}/fixture_servers.h)
kestrova_add_test(test_upload_outcomes FOLDER upload NET TIMEOUT 600
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_outcomes.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fixture_servers.cpp ${CMAKE_CURRENT_LIST_DIR}/fixture_servers.h
          ${CMAKE_CURRENT_LIST_DIR}/upload_test_support.h)
kestrova_add_test(test_upload_slow_links FOLDER upload NET TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_upload_slow_links.cpp
          ${CMAKE_CURRENT_LIST_DIR}/fixture_servers.cpp ${CMAKE_CURRENT_LIST_DIR}/fixture_servers.h
          ${CMAKE_CURRENT_LIST_DIR}/upload_test_support.h)
