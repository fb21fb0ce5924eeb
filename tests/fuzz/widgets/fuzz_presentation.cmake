kv_add_fuzzer(NAME fuzz_presentation SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_presentation.cpp LIBS kvapp)
target_compile_definitions(fuzz_presentation PRIVATE KV_FUZZ_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
