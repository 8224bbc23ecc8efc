quillory_add_test(test_image_query SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_query.cpp)
quillory_add_test(test_image_generation SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_generation.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/FakeImageService.h)
quillory_add_test(test_image_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_settings.cpp GUI)
