kv_add_fuzzer(NAME fuzz_inifile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_inifile.cpp LIBS kvplatform Qt6::Core)
