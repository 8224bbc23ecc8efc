quillory_add_test(test_prompt_editors SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_prompt_editors.cpp GUI)
quillory_add_test(test_image_widgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_widgets.cpp GUI)
quillory_add_test(test_content_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_content_editor.cpp GUI)
quillory_add_test(test_workspace SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_workspace.cpp GUI)
