quillory_add_test(test_wizard SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wizard.cpp GUI)
