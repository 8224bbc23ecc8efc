quillory_add_test(test_content_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_content_list.cpp GUI)
quillory_add_test(test_main_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_main_window.cpp GUI)
quillory_add_test(test_configuration_menus SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_configuration_menus.cpp GUI)
quillory_add_test(test_hanging_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hanging_requests.cpp GUI)
