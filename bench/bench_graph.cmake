kv_add_bench(NAME bench_graph SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_graph.cpp LIBS kvviews)
