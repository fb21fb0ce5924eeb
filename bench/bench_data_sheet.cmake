kv_add_bench(NAME bench_data_sheet SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_data_sheet.cpp LIBS kvdata kvtape Qt6::Core)
