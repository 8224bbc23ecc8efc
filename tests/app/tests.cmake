# The application itself, started in a child process: refusals at start-up and one instance per data folder.
quillory_add_test(test_start_up SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_start_up.cpp)
add_dependencies(test_start_up quillory)
target_compile_definitions(test_start_up PRIVATE QUILLORY_APP_PATH="$<TARGET_FILE:quillory>")
# A keyring of the test's own on a private bus, held still to play a slow one.
quillory_add_test(test_slow_keyring SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_slow_keyring.cpp GUI)
