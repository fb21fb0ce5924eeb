kv_add_bench(NAME bench_tape_write SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_tape_write.cpp LIBS kvtape Qt6::Core)
