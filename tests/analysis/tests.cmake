quillory_add_test(test_text_analyzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text_analyzer.cpp)
