kv_add_bench(NAME bench_xls SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_xls.cpp LIBS kvxls Qt6::Core)
