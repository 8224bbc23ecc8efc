quillory_add_test(test_template_prompts SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_template_prompts.cpp GUI)
quillory_add_test(test_bulk_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bulk_run.cpp)
