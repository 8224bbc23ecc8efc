quillory_add_test(test_content_worker SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_content_worker.cpp)
