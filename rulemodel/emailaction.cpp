#include "emailaction.h"

#include <unistd.h>

#include <utility>

#include "emailjob.h"
#include "enginemessages.h"
#include "global.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "macros.h"
#include "messageposter.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "ruleowner.h"

namespace korvane {

TEmailAction::TEmailAction(TRule* rule) : TCustAction(rule, atEmail, rtEmailAction) {}

template <class Self, class Cursor>
Cursor& TEmailAction::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self).Str(self.To).Str(self.Cc).Str(self.Bcc).Str(self.Subj).Str(self.Body);
}

int TEmailAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in.Consumed(TCustAction::ReadBinary(data, length))).Result();
}

int TEmailAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustAction::WriteBinary(buffer, capacity))).Result();
}

int TEmailAction::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;
  }
  TCustAction::LoadXml(element);
  XmlReadText(element, "To", "", To);
  XmlReadText(element, "Cc", "", Cc);
  XmlReadText(element, "Bcc", "", Bcc);
  XmlReadText(element, "Subj", "", Subj);
  XmlReadText(element, "Body", "", Body);
  return 0;
}

pugi::xml_node TEmailAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustAction::StoreXml(parent, name);
  XmlWriteText(element, "To", To);
  XmlWriteText(element, "Cc", Cc);
  XmlWriteText(element, "Bcc", Bcc);
  XmlWriteText(element, "Subj", Subj);
  XmlWriteText(element, "Body", Body);
  return element;
}

int TEmailAction::Act(TRuleData& event) {
  // Taken before any file is written: a skipped message leaves nothing behind.
  auto slot = TakeRunSlotFor(event);
  if (slot == nullptr) {
    return -1;
  }
  LogLine("Send e-mail processing...");
  TRuleOwner* owner = Owner();
  // What the mail program would only fail on later, and in its own log, is said here.
  std::string missing;
  if (owner == nullptr) {
    missing = "no service";
  } else if (owner->Global().SmtpServer.empty()) {
    missing = "no SMTP server in the global settings";
  } else if (To.empty()) {
    missing = "no recipient";
  }
  int result = -1;
  if (missing.empty()) {
    const std::string& folder = owner->ServiceFolder();
    // Without the mail program the script would start and fail unseen: count that as the
    // failure it is, before any file is written.
    const std::string mailer = folder + "/" + TEmailJob::kMailerName;
    if (::access(mailer.c_str(), X_OK) == 0) {
      const std::string body = ExpandMacros(Body, event);
      const std::string subject = ExpandMacros(Subj, event);
      TEmailJob job(owner->Global(), *this, Rule()->Name, folder, owner->HomeFolder());
      // A test is answered with the mail program's outcome, once it has ended.
      TProgramEnded ended;
      if (event.Kind == ekTest) {
        ended = [poster = owner->Poster()](int exitCode) {
          poster->Post(WM_TEST_RESULT, exitCode == 0 ? 0 : -1, 0);
        };
      }
      result = job.Send(subject, body, std::move(slot), std::move(ended));
    } else {
      missing = "the mail program " + mailer + " cannot be run";
    }
  }
  if (result != 0) {
    LogLine(missing.empty() ? "Sending e-mail failed" : "Sending e-mail failed: " + missing);
    SendTestResult(event, -1);
  } else {
    LogLine("E-mail message is sending via external application '" +
            std::string(TEmailJob::kMailerName) + "'...");
    LogLine("See '" + std::string(TEmailJob::kMailerName) + ".log' for more information");
  }
  return result;
}

}  // namespace korvane
