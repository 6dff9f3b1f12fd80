// Sends an e-mail through the mail program beside the service.
#pragma once

#include <string>

#include "custaction.h"

namespace korvane {

class TEmailAction : public TCustAction {
 public:
  explicit TEmailAction(TRule* rule);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  std::string To;    // recipients as the mail program takes them
  std::string Cc;    // surrounding blanks are ignored
  std::string Bcc;   // surrounding blanks are ignored
  std::string Subj;  // macros are expanded
  std::string Body;  // macros are expanded; may have several lines

 protected:
  // Writes the message files and starts the script that hands them to the mail program;
  // 0 when the script was started. The mail program's own outcome shows only in its log.
  int Act(TRuleData& event) override;
  // The recipients, and the subject and body with their macros expanded.
  void DescribeAct(const TRuleData& event, TActionTexts& texts) const override;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
