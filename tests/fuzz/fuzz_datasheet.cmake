kv_add_fuzzer(NAME fuzz_datasheet SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_datasheet.cpp LIBS kvdata Qt6::Core)
