kestrova_add_test(test_render_cache FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_render_cache.cpp)
kestrova_add_test(test_scaled_edges FOLDER canvas
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_scaled_edges.cpp ${CMAKE_CURRENT_LIST_DIR}/child_run.h)
kestrova_add_test(test_band_painter FOLDER canvas
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_band_painter.cpp ${CMAKE_CURRENT_LIST_DIR}/child_run.h)
