kestrova_add_test(test_render_cache FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_render_cache.cpp)
