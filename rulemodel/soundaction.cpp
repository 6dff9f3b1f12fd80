/*
 * Plays a sound through the desktop programs. The action stores one path, Sound, after its base
 * action's record in both the binary and the XML form. When it runs, it hands that path as a
 * zero-terminated body to the owner's SendToAll, tagged with the rule's ID.
 */
#include "soundaction.h"

#include <vector>

#include "controlprotocol.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "ruleowner.h"

namespace korvane {

TSoundAction::TSoundAction(TRule* rule) : TCustAction(rule, atSound, rtSoundAction) {}

int TSoundAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // Reads the base action's record first, then continues after the bytes it consumed with this
  // type's header and the Sound string.
  return in.Consumed(TCustAction::ReadBinary(data, length)).Header(*this).Str(Sound).Result();
}

int TSoundAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  // Writes in the same order ReadBinary reads (base record, header, Sound), so the two must change
  // together.
  return out.Written(TCustAction::WriteBinary(buffer, capacity)).Header(*this).Str(Sound).Result();
}

int TSoundAction::LoadXml(const pugi::xml_node& element) {
  // A missing element leaves Sound as it was and still returns 0.
  if (element) {
    TCustAction::LoadXml(element);
    XmlReadText(element, "Sound", "", Sound);
  }
  return 0;
}

pugi::xml_node TSoundAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustAction::StoreXml(parent, name);
  XmlWriteText(element, "Sound", Sound);
  return element;
}

int TSoundAction::Act(TRuleData& /*event*/) {
  LogLine("Play sound action processing...");
  // The path as stored and a terminating zero byte: an empty path is a one-byte body.
  std::vector<uint8_t> body(Sound.begin(), Sound.end());
  body.push_back(0);
  // Without an owner nothing is sent, and the action still returns 0.
  if (TRuleOwner* owner = Owner(); owner != nullptr) {
    owner->SendToAll(dcPlaySound, Rule()->ID, body.data(), body.size());
  }
  return 0;
}

void TSoundAction::DescribeAct(const TRuleData& /*event*/, TActionTexts& texts) const {
  texts.emplace_back("sound", Sound);
}

}  // namespace korvane
