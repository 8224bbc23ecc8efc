# Crash safety: a writer process killed hard, and the test that kills it.
add_executable(crash_writer ${CMAKE_CURRENT_LIST_DIR}/crash_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/CrashContents.h)
target_link_libraries(crash_writer PRIVATE quillory_core quillory_options)
quillory_add_test(test_crash_safety SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_crash_safety.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/CrashContents.h)
add_dependencies(test_crash_safety crash_writer)
target_compile_definitions(test_crash_safety PRIVATE CRASH_WRITER_PATH="$<TARGET_FILE:crash_writer>")
# Misbehaving OpenAI and WordPress peers, and where secrets end up.
quillory_add_test(test_hostile_peers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hostile_peers.cpp)
quillory_add_test(test_secrets_at_rest SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_secrets_at_rest.cpp)
add_dependencies(test_secrets_at_rest settings_probe)
# A disk that fills up during a save, links planted in the data folder, file permissions.
quillory_add_test(test_file_safety SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_file_safety.cpp GUI)
