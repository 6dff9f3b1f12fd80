# The two parsers of velmarapi that take bytes from the network.
korvane_fuzz_target(fuzz_trapdecoder
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_trapdecoder.cpp
  LIBRARIES devlib)
korvane_fuzz_target(fuzz_valuesparser
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_valuesparser.cpp
  LIBRARIES devlib)
korvane_fuzz_target(fuzz_trapv3
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_trapv3.cpp
  LIBRARIES devlib)
