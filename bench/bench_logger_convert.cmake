kv_add_bench(NAME bench_logger_convert SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_logger_convert.cpp LIBS kvplugincore)
