quillory_add_test(test_conf_dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_conf_dialogs.cpp GUI)
quillory_add_test(test_selection_dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_selection_dialogs.cpp GUI)
quillory_add_test(test_settings_editors SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings_editors.cpp GUI)
