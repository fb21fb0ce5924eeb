kv_add_fuzzer(NAME fuzz_xls SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xls.cpp LIBS kvxls Qt6::Core)
