# The table views' test program, registered apart from the graph tests.
find_package(Qt6 REQUIRED COMPONENTS Test)
kv_add_test(NAME table_views_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataSheetGridTest.cpp
  LIBS kvviews Qt6::Test)
target_compile_definitions(table_views_tests PRIVATE KV_LANG_DIR="${CMAKE_SOURCE_DIR}/lang/")
