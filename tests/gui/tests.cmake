quillory_add_test(test_widget_binding SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_widget_binding.cpp GUI)
quillory_add_test(test_dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dialogs.cpp GUI)
quillory_add_test(test_recovery_notices SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_recovery_notices.cpp GUI)
