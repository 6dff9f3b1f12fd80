korvane_fuzz_target(pcapreader_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pcapreader_fuzz.cpp
                    LIBRARIES common)
