quillory_add_test(test_wordpress_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wordpress_api.cpp)
quillory_add_test(test_publishing_workers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_publishing_workers.cpp LIBS quillory_app)
quillory_add_test(test_remote_deletion SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_remote_deletion.cpp GUI)
quillory_add_test(test_connection_check SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_connection_check.cpp)
