#include "ruleclipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "rule.h"
#include "rulexml.h"

namespace korvane {

void CopyRules(std::span<const TRule* const> rules) {
  QApplication::clipboard()->setText(QString::fromStdString(RulesXml(rules, true)));
}

std::vector<std::unique_ptr<TRule>> PastedRules(QString& error) {
  std::string why;
  auto rules = ParseRulesXml(QApplication::clipboard()->text().toStdString(), why);
  // Only an empty result counts as failure, so `why` is passed on only then.
  if (rules.empty()) {
    error = QString::fromStdString(why);
  }
  for (const auto& rule : rules) {
    rule->ID = 0;  // the service numbers new rules
  }
  return rules;
}

std::unique_ptr<TRule> DuplicateOf(const TRule& rule) {
  // The copy is made by writing the rule to its binary record and reading that back into a new
  // rule; a result of zero or less means the read failed.
  const std::vector<uint8_t> record = rule.Bytes();
  int result = -1;
  auto copy =
      std::make_unique<TRule>(nullptr, record.data(), static_cast<int>(record.size()), result);
  // An empty record or a failed read gives nullptr instead of a half-filled copy.
  if (record.empty() || result <= 0) {
    return nullptr;
  }
  copy->ID = 0;
  copy->Name += " (copy)";
  return copy;
}

}  // namespace korvane
