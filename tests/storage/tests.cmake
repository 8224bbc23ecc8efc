quillory_add_test(test_documents SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_documents.cpp)
quillory_add_test(test_database SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_database.cpp)
quillory_add_test(test_template_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_template_models.cpp)
quillory_add_test(test_usage_ledger SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_usage_ledger.cpp)
