// Small pieces the benchmarks share: a free loopback port, a file read whole, a text counted.
#pragma once

#include <string>

namespace korvane::bench {

// A port of 127.0.0.1 that is free now, for a socket of `type` (SOCK_STREAM or SOCK_DGRAM).
int FreeLoopbackPort(int type);

// The whole content of the file at `path`; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// How often `needle` stands in `text`, without overlaps.
long CountIn(const std::string& text, const std::string& needle);

}  // namespace korvane::bench
