kv_add_bench(NAME bench_tape_report SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_tape_report.cpp LIBS kvtape Qt6::Core)
