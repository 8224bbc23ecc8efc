quillory_add_test(test_content SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_content.cpp)
quillory_add_test(test_usage_widget SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_usage_widget.cpp GUI)
