kv_add_bench(NAME bench_logger_read SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_logger_read.cpp LIBS kvplugincore)
target_compile_definitions(bench_logger_read PRIVATE KV_BIN_DIR="${KV_BIN_DIR}")
add_dependencies(bench_logger_read kvsim)
