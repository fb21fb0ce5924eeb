kv_add_fuzzer(NAME fuzz_tape SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_tape.cpp LIBS kvtape Qt6::Core)
