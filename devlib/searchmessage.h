// Pure encoders and decoders of the UDP search and configuration datagrams (PROTOCOL.md,
// section 2). Shared by the library and the device simulator.
#pragma once

#include <string>
#include <string_view>

#include "records.h"

namespace velmarapi {

constexpr size_t kMaxDatagramBytes = 1472;

std::string EncodeSearchProbe();
bool IsSearchProbe(std::string_view datagram);

std::string EncodeFound(const TFoundDevice& device);
// True and `device` for a valid found-device answer.
bool DecodeFound(std::string_view datagram, TFoundDevice& device);

std::string EncodeConfig(const TFoundDevice& device);
bool DecodeConfig(std::string_view datagram, TFoundDevice& device);

// Answer to a configuration write: ok or refused with a reason.
std::string EncodeConfigAnswer(const std::string& mac, bool ok, const std::string& error);
// True for a configuration answer; `ok` tells which kind, `mac` and `error` its fields.
bool DecodeConfigAnswer(std::string_view datagram, std::string& mac, bool& ok, std::string& error);

}  // namespace velmarapi
