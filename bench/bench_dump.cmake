kv_add_bench(NAME bench_dump SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_dump.cpp LIBS kvhost kvplugincore)
target_compile_definitions(bench_dump PRIVATE KV_BIN_DIR="${KV_BIN_DIR}")
add_dependencies(bench_dump kvsim Kalvor)
