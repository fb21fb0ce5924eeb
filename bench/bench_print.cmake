kv_add_bench(NAME bench_print SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_print.cpp LIBS kvprint Qt6::Widgets)
