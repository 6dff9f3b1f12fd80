korvane_fuzz_target(smstext_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smstext_fuzz.cpp
                    LIBRARIES common)
