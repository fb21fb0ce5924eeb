kv_add_fuzzer(NAME fuzz_tape_report SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_tape_report.cpp LIBS kvtape Qt6::Core)
