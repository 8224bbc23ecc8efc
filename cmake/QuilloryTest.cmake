# quillory_add_test(name SOURCES a.cpp b.cpp [LIBS extra] [GUI])
# GUI links the widget library and the start-up (app) library.
# One QtTest executable per area, registered with CTest. Each runs through
# tests/isolated-run, which gives it a fresh HOME so ~/.quillory is never the user's.
function(quillory_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set(libs quillory_core quillory_test_support Qt6::Test)
  if(ARG_GUI)
    list(APPEND libs quillory_gui quillory_app)
  endif()
  target_link_libraries(${name} PRIVATE ${libs} ${ARG_LIBS} quillory_options)
  add_dependencies(${name} quillory_resources)
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/isolated-run $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
