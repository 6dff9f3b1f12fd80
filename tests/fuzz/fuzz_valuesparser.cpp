// Answers of a device: the values document and the outputs record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "documentparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  velmarapi::TValues values;
  velmarapi::ParseValues(document, values);
  velmarapi::TOutputs outputs;
  velmarapi::ParseOutputs(document, outputs);
  return 0;
}
