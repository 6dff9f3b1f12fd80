/*
 * Switches a device output through the device XML library. Act opens an XML thread, records the
 * request in the owner's thread table and sends a setup document without waiting. The library's
 * answer is posted to the engine loop as WM_OUT_DONE. HandleResult then compares the reported
 * output value with the requested one and, for a test event, broadcasts the outcome. Items gives
 * the binary layout shared by ReadBinary and WriteBinary, and LoadXml and StoreXml handle the same
 * fields by name.
 */
#include "outaction.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "controlprotocol.h"
#include "enginemessages.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "ruleowner.h"
#include "testrespdata.h"
#include "threadentry.h"
#include "velmarapi.h"

namespace korvane {

namespace {

// ASCII only; other bytes pass unchanged, so "NORMAL" and "Normal" both match "normal" in
// ValueFor.
std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool BlankOrPlaceholder(const std::string& address) {
  const size_t first = address.find_first_not_of(' ');
  return first == std::string::npos || address[0] == '<';
}

std::string ThreadText(int threadId) {
  return "[id=" + std::to_string(threadId) + "]";
}

}  // namespace

TOutAction::TOutAction(TRule* rule) : TCustAction(rule, atOut, rtOutAction) {}

// Idx counts from 1 at output 151: OutID 151 with value 1 gives Idx 1, ID 151, Value 1.
std::string TOutAction::SetupDocument(int32_t outId, unsigned value) {
  char text[256];
  const int length = std::snprintf(
      text, sizeof text,
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Root><BinaryOutSet><Entry><Idx>%u</Idx>"
      "<ID>%u</ID><Value>%u</Value></Entry></BinaryOutSet></Root>",
      static_cast<unsigned>(outId - 150), static_cast<unsigned>(outId), value);
  return std::string(text, static_cast<size_t>(length));
}

int TOutAction::Act(TRuleData& event) {
  LogLine("Set output action processing...");
  // Only a failure answers a test here; a setup that was sent is answered later by HandleResult.
  const int result = SendSetup(event);
  if (result != 0) {
    SendTestResult(event, -1);  // Result -1, OutputState -1
  }
  return result;
}

int TOutAction::ValueFor(const TRuleData& event) const {
  const bool normal = Lowered(event.State) == "normal";
  switch (OutValue) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return normal ? 0 : 1;
    case 3:
      return normal ? 1 : 0;
    default:
      return -1;
  }
}

std::string TOutAction::AddressFor(const TRuleData& event) const {
  std::string address = IP;
  ReplaceAll(address, "%IP%", event.IP);
  return address;
}

void TOutAction::DescribeAct(const TRuleData& event, TActionTexts& texts) const {
  texts.emplace_back("device", AddressFor(event) + ":" + std::to_string(Port));
  texts.emplace_back("output", std::to_string(OutID));
  const int value = ValueFor(event);
  texts.emplace_back("state", value < 0    ? "none (the output value is not valid)"
                              : value == 1 ? "on"
                                           : "off");
}

int TOutAction::SendSetup(const TRuleData& event) {
  const int chosen = ValueFor(event);
  if (chosen < 0) {
    return -1;
  }
  const auto value = static_cast<unsigned>(chosen);
  velmarapi::TXmlParams params;
  velmarapi::XmlInitParams(params);
  // Credentials longer than the library's field are cut to kCredentialBytes, and the same pair
  // fills both credential slots.
  const std::string user = User.substr(0, velmarapi::kCredentialBytes);
  const std::string pass = Pass.substr(0, velmarapi::kCredentialBytes);
  params.User1 = params.User2 = user;
  params.Password1 = params.Password2 = pass;

  const std::string address = AddressFor(event);
  LogLine("Set output: Device=" + address + ":" + std::to_string(static_cast<uint32_t>(Port)) +
          ", OutID=" + std::to_string(OutID) + ", Value=" + std::to_string(value));
  TRuleOwner* owner = Owner();
  // Checked after the log line, so a rejected address and port still appear in the log. A Port of
  // 0 is what LoadXml leaves when the element has no Port child.
  if (BlankOrPlaceholder(address) || Port == 0 || owner == nullptr) {
    LogLine("Device IP addres or port is not valid");
    return -1;
  }
  const int id = velmarapi::XmlOpen(address, Port, params, 0);
  if (id < 0) {
    LogLine("Set output error (open thread failed) " + ThreadText(id));
    return -1;
  }
  const auto closeThread = [&] {
    velmarapi::XmlClose(id);
    LogLine("Close xml thread " + ThreadText(id));
  };
  // The library opens a thread without touching the network, so phase 0 is there at once
  // or never: one check instead of polling the service thread for up to 5 s.
  if (velmarapi::XmlPhaseDone(id, velmarapi::kPhaseOpen) != 0) {
    LogLine("Set output error (open thread finish failed) " + ThreadText(id));
    closeThread();
    return -1;
  }
  velmarapi::TXmlHandlers handlers;
  velmarapi::XmlGetHandlers(id, handlers);
  // The notification runs on a library thread that may outlive the engine: post only.
  handlers.SetupAnswered = [poster = owner->Poster()](int thread, intptr_t,
                                                      const velmarapi::TOutputs*) {
    poster->Post(WM_OUT_DONE, 0, thread);
  };
  velmarapi::XmlSetHandlers(id, handlers);
  // The entry is filled before the setup is sent, so an answer that arrives at once already finds
  // the request, the rule and this action.
  TThreadEntry& entry = owner->ThreadEntry(id);
  entry.OutValue = static_cast<uint8_t>(value);
  entry.OutID = OutID;
  // HandleResult answers the desktop programs only when this flag is set.
  entry.TestFlag = event.Kind == ekTest ? 1 : 0;
  entry.Rule = Rule();
  entry.Condition = nullptr;
  entry.Action = this;
  const std::string document = SetupDocument(OutID, value);
  LogLine("Set output (XML file): " + document);
  if (velmarapi::XmlSendSetup(id, document.data(), document.size()) != 0) {
    LogLine("Set output error (failed send setup) " + ThreadText(id));
    // Cleared on a failed send so the entry does not name a request that will never be answered.
    entry = TThreadEntry{};
    closeThread();
    return -1;
  }
  return 0;
}

void TOutAction::HandleResult(int threadId) {
  TRuleOwner* owner = Owner();
  if (owner == nullptr) {
    return;
  }
  // A copy of the entry, so later changes to the table do not affect this check.
  const TThreadEntry entry = owner->ThreadEntry(threadId);
  TTestRespData response;
  velmarapi::TOutputs outputs;
  // WM_OUT_DONE is posted when the answer is in, so phase 7 needs no waiting for.
  if (velmarapi::XmlPhaseDone(threadId, velmarapi::kPhaseSetupAnswered) != 0 ||
      velmarapi::XmlOutputs(threadId, outputs) < 0) {
    velmarapi::TErrorRecord error;
    velmarapi::XmlLastError(threadId, error);
    LogLine("Set output " + std::to_string(entry.OutID) + " failed " + ThreadText(threadId) + ": " +
            error.Message);
    response.Result = -1;
  } else {
    int mode = 0;
    int mode2 = 0;
    std::string value;
    // When several outputs carry the id, the last one wins. With none, mode stays 0 and value
    // stays empty, so the result is a failure with OutputState -1.
    for (const velmarapi::TOutputState& output : outputs.Outputs) {
      if (output.Id == entry.OutID) {
        mode = output.Mode;
        mode2 = output.Mode2;
        value = output.Value;
      }
    }
    response.OutputState = value.empty() ? -1 : std::atoi(value.c_str());
    const std::string name = "Set output " + std::to_string(entry.OutID);
    // Mode 0, or a mode above 1 with Mode2 0, allows switching from here; anything else gives
    // Result -2.
    if (mode == 0 || (mode > 1 && mode2 == 0)) {
      // Compares text: OutValue 1 matches only a reported "1".
      const bool switched = value == std::to_string(entry.OutValue);
      LogLine(name + (switched ? " successful" : " failed"));
      response.Result = switched ? 0 : -1;
    } else {
      LogLine(name + " failed. Manual control of output is not allowed.");
      response.Result = -2;
    }
  }
  if (entry.TestFlag != 0) {
    const std::vector<uint8_t> record = response.Bytes();
    if (!record.empty()) {
      owner->SendToAll(dcTest, 0, record.data(), record.size());
    }
  }
}

// The order here is the binary layout after the base part; ReadBinary and WriteBinary both follow
// it, so any change alters stored records.
template <class Self, class Cursor>
Cursor& TOutAction::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self)
      .Str(self.IP)
      .Int(self.Port)
      .Int(self.OutID)
      .Int(self.OutValue)
      .Str(self.User)
      .Str(self.Pass);
}

int TOutAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The base class reads its part first, and the cursor continues after the bytes it consumed.
  return Items(*this, in.Consumed(TCustAction::ReadBinary(data, length))).Result();
}

int TOutAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustAction::WriteBinary(buffer, capacity))).Result();
}

int TOutAction::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;
  }
  TCustAction::LoadXml(element);
  // A missing child gets the default given here, not the constructor's: an empty IP, Port 0, OutID
  // 0 and OutValue 0.
  XmlReadText(element, "IP", "", IP);
  XmlReadInt(element, "Port", 0, Port);
  XmlReadInt(element, "OutID", 0, OutID);
  XmlReadInt(element, "OutValue", 0, OutValue);
  XmlReadText(element, "User", "", User);
  XmlReadText(element, "Pass", "", Pass);
  return 0;
}

pugi::xml_node TOutAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustAction::StoreXml(parent, name);
  XmlWriteText(element, "IP", IP);
  XmlWriteInt(element, "Port", Port);
  XmlWriteInt(element, "OutID", OutID);
  XmlWriteInt(element, "OutValue", OutValue);
  XmlWriteText(element, "User", User);
  XmlWriteText(element, "Pass", Pass);
  return element;
}

}  // namespace korvane
