// Small pieces the benchmarks share: a free loopback port, a file read whole, a text counted,
// an alarm table to start a service with, a core to run on.
#pragma once

#include <string>

namespace korvane::bench {

// A port of 127.0.0.1 that is free now, for a socket of `type` (SOCK_STREAM or SOCK_DGRAM).
int FreeLoopbackPort(int type);

// The whole content of the file at `path`; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// How often `needle` stands in `text`, without overlaps.
long CountIn(const std::string& text, const std::string& needle);

// The alarm table file of a service with `count` open alarms of rule 1 named `ruleName`, one
// per sensor of one box.
std::string OpenAlarmsXml(int count, const std::string& ruleName);

// Keeps the calling thread (and the processes it starts) on core `cpu`.
void PinToCpu(int cpu);

}  // namespace korvane::bench
