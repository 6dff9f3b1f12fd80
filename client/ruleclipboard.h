// Rules as they go to the clipboard and come back: rules-file XML, the same form korvanectl
// exports and adds, so that rules move between clients, korvanectl and files. Device
// passwords are never put on the clipboard. GUI thread only.
#pragma once

#include <QString>
#include <memory>
#include <span>
#include <vector>

namespace korvane {

class TRule;

// Puts `rules` on the clipboard as rules-file XML.
void CopyRules(std::span<const TRule* const> rules);
// The rules of the clipboard's text, numbered 0 (new); empty, with `error` set, when the text
// is not rules-file XML.
std::vector<std::unique_ptr<TRule>> PastedRules(QString& error);
// A new rule (number 0) with everything of `rule`, passwords included, named "... (copy)".
std::unique_ptr<TRule> DuplicateOf(const TRule& rule);

}  // namespace korvane
