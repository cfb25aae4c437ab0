kestrova_add_test(test_canvas_state FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_canvas_state.cpp)
kestrova_add_test(test_canvas_geometry FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_canvas_geometry.cpp)
kestrova_add_test(test_canvas_render FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_canvas_render.cpp)
kestrova_add_test(test_png_writer FOLDER canvas WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_png_writer.cpp)
kestrova_add_test(test_blur_ocr FOLDER canvas
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_blur_ocr.cpp)
