// The rules file: UTF-8 XML, the declaration immediately followed by the root `Rules`, one
// `Rule` element per rule in list order, no line breaks or indentation. Device passwords
// (`Rule/Action/Pass`) are sealed on the way to disk and opened on the way back.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace korvane {

class TRule;
class TSecretBox;

class TRulesFile {
 public:
  // `secrets` must outlive this object.
  TRulesFile(std::string path, TSecretBox& secrets);

  const std::string& Path() const { return path_; }

  // Parses the file into `document`, with sealed passwords opened. A missing file, one that
  // is not XML and one whose root is not `Rules` give false and an empty document (so no
  // rules).
  bool Read(pugi::xml_document& document) const;
  // The `Rule` elements of a parsed document, in document order.
  static pugi::xml_object_range<pugi::xml_named_node_iterator> RuleElements(
      const pugi::xml_document& document);

  // Writes the rules in list order, replacing the file atomically. False when the file
  // cannot be written or a password cannot be sealed; the old file then stays.
  bool Write(std::span<const std::unique_ptr<TRule>> rules) const;
  // The file's text for `rules`, passwords sealed; empty when a password cannot be sealed.
  std::string Text(std::span<const std::unique_ptr<TRule>> rules) const;

  // Parses rules file text; false and an empty document when it is not XML.
  static bool Parse(std::string_view text, pugi::xml_document& document);

 private:
  std::string path_;
  TSecretBox& secrets_;
};

}  // namespace korvane
