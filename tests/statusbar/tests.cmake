quillory_add_test(test_status_bar SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_status_bar.cpp GUI)
