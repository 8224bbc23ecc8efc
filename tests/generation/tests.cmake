quillory_add_test(test_text_query SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text_query.cpp)
quillory_add_test(test_completion SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_completion.cpp)
quillory_add_test(test_retries SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_retries.cpp)
quillory_add_test(test_price_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_price_table.cpp)
