quillory_add_test(test_http_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_client.cpp)
quillory_add_test(test_server_sent_events SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_server_sent_events.cpp)
