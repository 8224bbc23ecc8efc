quillory_add_test(test_image_widgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_widgets.cpp GUI)
