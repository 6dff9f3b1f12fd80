/*
 * Turns rules into rules-file text and back, for moving rules between programs. RulesXml stores
 * each rule through its own StoreXml and then empties every Pass under its action and escalation.
 * ParseRulesXml reuses TRulesFile's parser and element list and builds each rule with no owner. It
 * stops at the first rule that fails, so it returns either every rule or none.
 */
#include "rulexml.h"

#include <sstream>

#include <pugixml.hpp>

#include "recordtypes.h"
#include "rule.h"
#include "rulesfile.h"

namespace korvane {

std::string RulesXml(std::span<const TRule* const> rules, bool indent) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Rules");
  for (const TRule* rule : rules) {
    pugi::xml_node element = rule->StoreXml(root, "Rule");
    // A device password shown or saved in clear could be read by anyone; it stays behind.
    for (const pugi::xml_node action :
         {element.child("Action"), element.child("Alarm").child("Escalation")}) {
      for (pugi::xml_node pass : action.children("Pass")) {
        // Only the text is emptied; the Pass element stays in place.
        pass.text().set("");
      }
    }
  }
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  // Indented output puts the declaration on its own line and indents by two spaces. Raw output is
  // one line ending in a newline.
  if (indent) {
    out << "\n";
    document.save(out, "  ", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
  } else {
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    out << "\n";
  }
  return out.str();
}

std::vector<std::unique_ptr<TRule>> ParseRulesXml(const std::string& text, std::string& error) {
  std::vector<std::unique_ptr<TRule>> rules;
  pugi::xml_document document;
  if (!TRulesFile::Parse(text, document)) {
    error = "not XML";
    return {};
  }
  int index = 0;
  for (const pugi::xml_node element : TRulesFile::RuleElements(document)) {
    // Counts from 1 for the message, so the third Rule element reports "rule 3".
    ++index;
    int result = -1;
    auto rule = std::make_unique<TRule>(nullptr, element, result);
    if (result < 0) {
      error = "rule " + std::to_string(index) + " cannot be read";
      return {};
    }
    // An unknown type number would leave the rule with the default class of the other kind.
    if (rule->ConditionType < 0 || rule->ConditionType > ctLast || rule->ActionType < 0 ||
        rule->ActionType > atLast) {
      error = "rule " + std::to_string(index) + " has an unknown condition or action type";
      return {};
    }
    rules.push_back(std::move(rule));
  }
  // A root other than Rules yields no Rule elements, so it also ends here.
  if (rules.empty()) {
    error = "no Rule element under Rules";
  }
  return rules;
}

}  // namespace korvane
