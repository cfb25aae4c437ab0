set(settings_support ${CMAKE_CURRENT_LIST_DIR}/settings_test_support.h)
kestrova_add_test(test_settings_file FOLDER settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings_file.cpp ${settings_support})
kestrova_add_test(test_server_registry FOLDER settings WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_registry.cpp ${settings_support})
kestrova_add_test(test_builtin_server FOLDER settings WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_builtin_server.cpp ${settings_support})
# Without a session bus: the master key lives in the key file.
kestrova_add_test(test_secrets_keyfile FOLDER settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_secrets_keyfile.cpp ${settings_support})
kestrova_add_test(test_secrets_keyring FOLDER settings KEYRING
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_secrets_keyring.cpp ${settings_support})
# Starts its own bus with a keyring daemon that never answers.
kestrova_add_test(test_secrets_stuck_keyring FOLDER settings TIMEOUT 120
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_secrets_stuck_keyring.cpp ${settings_support})
# Runs itself again as a second writer and as a writer killed mid-save.
kestrova_add_test(test_settings_recovery FOLDER settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings_recovery.cpp ${settings_support}
  ${CMAKE_CURRENT_LIST_DIR}/settings_child.h)
