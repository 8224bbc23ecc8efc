quillory_add_test(test_http_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_client.cpp)
