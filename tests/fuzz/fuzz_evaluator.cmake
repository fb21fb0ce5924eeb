kv_add_fuzzer(NAME fuzz_evaluator SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_evaluator.cpp LIBS kvdata Qt6::Core)
