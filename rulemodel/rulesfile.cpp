#include "rulesfile.h"

#include <sstream>
#include <utility>

#include "atomicfile.h"
#include "rule.h"
#include "secretbox.h"

namespace korvane {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Calls `change` on the text of every device password of the document; stops at the first
// change that fails.
template <typename Change>
bool ForEachPassword(const pugi::xml_node& root, Change change) {
  for (pugi::xml_node rule : root.children("Rule")) {
    // The rule's action and its escalation action may switch a relay.
    for (const pugi::xml_node action :
         {rule.child("Action"), rule.child("Alarm").child("Escalation")}) {
      for (pugi::xml_node pass : action.children("Pass")) {
        if (!change(pass)) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

TRulesFile::TRulesFile(std::string path, TSecretBox& secrets)
    : path_(std::move(path)), secrets_(secrets) {}

bool TRulesFile::Parse(std::string_view text, pugi::xml_document& document) {
  document.reset();
  // Texts come back as they were stored: pugixml's defaults would turn CR LF into LF and
  // drop a text made only of blanks.
  constexpr unsigned kOptions = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), kOptions, pugi::encoding_utf8);
  if (!result) {
    document.reset();
    return false;
  }
  return true;
}

bool TRulesFile::Read(pugi::xml_document& document) const {
  std::string text;
  // A document of another kind holds no rules that could be read: it is as damaged as text
  // that is not XML, and must not be replaced without a copy.
  if (!ReadWholeFile(path_, text) || !Parse(text, document) ||
      std::string_view(document.document_element().name()) != "Rules") {
    document.reset();
    return false;
  }
  // A password that cannot be opened (the key file was lost) reads as empty rather than as
  // its sealed text, which would be sent to the device as the password.
  ForEachPassword(document.child("Rules"), [this](pugi::xml_node pass) {
    pass.text().set(secrets_.Open(pass.text().get()).value_or("").c_str());
    return true;
  });
  return true;
}

pugi::xml_object_range<pugi::xml_named_node_iterator> TRulesFile::RuleElements(
    const pugi::xml_document& document) {
  return document.child("Rules").children("Rule");
}

std::string TRulesFile::Text(std::span<const std::unique_ptr<TRule>> rules) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Rules");
  for (const auto& rule : rules) {
    rule->StoreXml(root, "Rule");
  }
  const bool sealed = ForEachPassword(root, [this](pugi::xml_node pass) {
    const auto sealedText = secrets_.Seal(pass.text().get());
    return sealedText && pass.text().set(sealedText->c_str());
  });
  if (!sealed) {
    return {};
  }
  std::ostringstream out;
  out << kDeclaration;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

bool TRulesFile::Write(std::span<const std::unique_ptr<TRule>> rules) const {
  const std::string text = Text(rules);
  return !text.empty() && WriteFileAtomically(path_, text);
}

}  // namespace korvane
