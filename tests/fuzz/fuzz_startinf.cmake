# The fuzz build has no plug-in layer: the template file code is compiled in.
kv_add_fuzzer(NAME fuzz_startinf
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_startinf.cpp ${CMAKE_SOURCE_DIR}/plugin/StartTemplates.cpp
  LIBS kvplatform Qt6::Core)
