kv_add_fuzzer(NAME fuzz_language SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_language.cpp LIBS kvplatform Qt6::Core)
