// Rules in the rules-file form (root `Rules`, one `Rule` element each) as they leave a
// program and come back: korvanectl's show, export, add and change, the configuration
// client's copy and paste. Device passwords are never written out: `Pass` stays empty.
// Pure; any thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane {

class TRule;

// The rules as rules-file text: the declaration and one line, or indented for reading.
std::string RulesXml(std::span<const TRule* const> rules, bool indent);

// Reads the `Rule` elements of a rules-file text. Empty with `error` set when the text is
// not XML, holds no `Rule` element under `Rules`, or a rule cannot be read.
std::vector<std::unique_ptr<TRule>> ParseRulesXml(const std::string& text, std::string& error);

}  // namespace korvane
