kv_add_bench(NAME bench_file_exchange SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_file_exchange.cpp
  LIBS kvappdialogs kvxls Qt6::Widgets)
