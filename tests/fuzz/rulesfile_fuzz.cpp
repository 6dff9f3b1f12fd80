// Loads a rules file from arbitrary text: every Rule element that loads must write its
// binary record and its XML again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "rule.h"
#include "rulesfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pugi::xml_document document;
  if (!korvane::TRulesFile::Parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                  document)) {
    return 0;
  }
  std::vector<uint8_t> buffer(korvane::TPersist::kRecordBufferSize);
  pugi::xml_document copy;
  pugi::xml_node root = copy.append_child("Rules");
  for (const pugi::xml_node element : korvane::TRulesFile::RuleElements(document)) {
    int result = -1;
    korvane::TRule rule(nullptr, element, result);
    if (result != 0) {
      continue;
    }
    rule.WriteBinary(buffer.data(), static_cast<int>(buffer.size()));
    rule.StoreXml(root, "Rule");
  }
  return 0;
}
