quillory_add_test(test_json_writer SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_json_writer.cpp)
quillory_add_test(test_utils SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_utils.cpp)
quillory_add_test(test_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp)
add_dependencies(test_settings settings_probe)
