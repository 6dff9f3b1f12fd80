korvane_fuzz_target(records_fuzz SOURCES records_fuzz.cpp LIBRARIES common)
korvane_fuzz_target(rulesfile_fuzz SOURCES rulesfile_fuzz.cpp LIBRARIES common)
