kv_add_fuzzer(NAME fuzz_longname SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_longname.cpp LIBS kvtape Qt6::Core)
