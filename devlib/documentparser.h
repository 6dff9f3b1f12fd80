// Pure parsers of the documents a device answers with (PROTOCOL.md, sections 1.2 and 1.3).
// They take arbitrary bytes: anything that is not a well-formed document within the limits
// gives -1 and leaves the output empty.
#pragma once

#include <string_view>

#include "records.h"

namespace velmarapi {

constexpr size_t kMaxInputs = 64;
constexpr size_t kMaxOutputs = 64;
constexpr size_t kMaxSensors = 256;
constexpr size_t kMaxTextBytes = 255;

// Values document -> 0 and `values`, or -1.
int ParseValues(std::string_view document, TValues& values);

// Outputs record -> number of outputs and `outputs`, or -1.
int ParseOutputs(std::string_view document, TOutputs& outputs);

}  // namespace velmarapi
