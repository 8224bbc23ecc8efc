quillory_add_test(test_widget_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_widget_binding.cpp GUI)
