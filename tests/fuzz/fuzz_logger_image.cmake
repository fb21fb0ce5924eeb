kv_add_fuzzer(NAME fuzz_logger_image SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_logger_image.cpp
  LIBS kvplugincore Qt6::Core)
