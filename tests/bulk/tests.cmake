quillory_add_test(test_bulk_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bulk_import.cpp)
quillory_add_test(test_bulk_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bulk_names.cpp)
quillory_add_test(test_publishing_plan SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_publishing_plan.cpp)
quillory_add_test(test_bulk_queue SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bulk_queue.cpp)
