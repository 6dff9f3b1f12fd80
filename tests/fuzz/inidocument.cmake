korvane_fuzz_target(fuzz_inidocument SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/inidocument_fuzz.cpp
                    LIBRARIES common)
