quillory_add_test(test_template_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_template_editor.cpp GUI)
quillory_add_test(test_target_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_target_editor.cpp GUI)
