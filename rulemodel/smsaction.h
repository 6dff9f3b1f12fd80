// Base of the two SMS actions: up to three numbers and the text.
#pragma once

#include <cstdint>
#include <string>

#include "custaction.h"

namespace korvane {

class TSMSAction : public TCustAction {
 public:
  // `processingText` is the log line written when the action starts.
  TSMSAction(TRule* rule, int32_t actionType, int recordType, std::string processingText);

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;
  // One SMS of `text` to `number` (as stored) through the subclass's way out: 0 or -1.
  virtual int SendSms(const std::string& number, const std::string& text) = 0;

  const std::string& ProcessingText() const { return processingText_; }

  std::string Number1;  // telephone numbers, as the gateway or device expects them
  std::string Number2;
  std::string Number3;
  std::string Text;  // macros are expanded

 protected:
  // Sends the expanded text to each number that is set; a test gets -1 when any failed or
  // none is set.
  int Act(TRuleData& event) override;
  // Around the sending of one firing: a subclass whose SMS go out later answers a test
  // itself; by default EndSending answers it with `result`.
  virtual void BeginSending(const TRuleData& event);
  virtual void EndSending(const TRuleData& event, int result);

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);

  std::string processingText_;
};

}  // namespace korvane
