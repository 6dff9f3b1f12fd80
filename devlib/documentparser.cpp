/*
 * Parses device answers with pugixml, reading every field as a child element's text below the Root
 * element. A text field fails past kMaxTextBytes, and an integer field fails unless its whole text
 * is a number. A missing element reads as empty text or 0. Any failure resets the output to its
 * default and gives -1, so a caller never sees a half-filled record.
 */
#include "documentparser.h"

#include <charconv>
#include <iterator>
#include <pugixml.hpp>
#include <vector>

namespace velmarapi {
namespace {

// Text of child `name`; false when it is longer than the limit.
bool ChildText(const pugi::xml_node& node, const char* name, std::string& out) {
  // A missing child gives pugixml's empty text, so an absent element reads as an empty string
  // rather than failing.
  std::string_view text = node.child(name).text().get();
  if (text.size() > kMaxTextBytes) {
    return false;
  }
  out.assign(text);
  return true;
}

bool ChildInt(const pugi::xml_node& node, const char* name, int& out) {
  std::string_view text = node.child(name).text().get();
  // An empty or missing element is 0. Text such as " 7", "7a" or "+7" fails, and so does a number
  // outside int: from_chars takes no leading space or plus sign, and the whole text must be used.
  if (text.empty()) {
    out = 0;
    return true;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool Load(std::string_view document, pugi::xml_document& doc, pugi::xml_node& root) {
  // Forcing UTF-8 ignores any encoding the document declares. A document without a Root element
  // fails like a malformed one.
  pugi::xml_parse_result result =
      doc.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    return false;
  }
  root = doc.child("Root");
  return static_cast<bool>(root);
}

// Each "Entry" child of `list`, appended to `items` by `parseEntry`; false for more than
// `limit` entries or one that does not parse.
template <typename TItem, typename TParseEntry>
bool ParseEntries(const pugi::xml_node& list, size_t limit, std::vector<TItem>& items,
                  TParseEntry parseEntry) {
  for (pugi::xml_node entry : list.children("Entry")) {
    // The limit is checked before a slot is added, so with limit 64 the 65th entry fails. A failed
    // item is left in items for the caller to reset.
    if (items.size() == limit || !parseEntry(entry, items.emplace_back())) {
      return false;
    }
  }
  return true;
}

bool ParseInput(const pugi::xml_node& entry, TBinaryInput& input) {
  return ChildText(entry, "Name", input.Name) && ChildText(entry, "Value", input.Value) &&
         ChildText(entry, "State", input.State);
}

bool ParseOutput(const pugi::xml_node& entry, TOutput& output) {
  return ChildText(entry, "Name", output.Name) && ChildText(entry, "Value", output.Value) &&
         ChildInt(entry, "Mode", output.Mode) && ChildInt(entry, "Mode2", output.Mode2) &&
         ChildText(entry, "LocCond", output.LocalCondition);
}

bool ParseSensor(const pugi::xml_node& entry, TSensor& sensor) {
  return ChildText(entry, "ID", sensor.Id) && ChildText(entry, "Name", sensor.Name) &&
         ChildText(entry, "Value", sensor.Value) && ChildText(entry, "Unit", sensor.Unit) &&
         ChildText(entry, "State", sensor.State) && ChildText(entry, "Min", sensor.Min) &&
         ChildText(entry, "Max", sensor.Max);
}

bool ParseOutputState(const pugi::xml_node& entry, TOutputState& state) {
  return ChildInt(entry, "ID", state.Id) && ChildInt(entry, "Mode", state.Mode) &&
         ChildInt(entry, "Mode2", state.Mode2) && ChildText(entry, "Value", state.Value);
}

bool ParseFilter(const pugi::xml_node& node, TAddressFilter& filter) {
  return ChildInt(node, "Enabled", filter.Enabled) && ChildText(node, "Address", filter.Address) &&
         ChildText(node, "Mask", filter.Mask);
}

// Optional; entries beyond the device's two access and four destination slots are ignored.
bool ParseGlobal(const pugi::xml_node& global, TDeviceGlobal& g) {
  size_t i = 0;
  // i counts every entry, so an entry beyond the slots is skipped unchecked, even one that would
  // not parse.
  for (pugi::xml_node entry : global.child("TrapAccess").children("Entry")) {
    if (i < std::size(g.TrapAccess) && (!ChildText(entry, "Address", g.TrapAccess[i].Address) ||
                                        !ChildText(entry, "Mask", g.TrapAccess[i].Mask))) {
      return false;
    }
    ++i;
  }
  i = 0;
  for (pugi::xml_node entry : global.child("TrapDest").children("Entry")) {
    if (i < std::size(g.TrapDest)) {
      TTrapDest& d = g.TrapDest[i];
      if (!ChildText(entry, "Address", d.Address) || !ChildInt(entry, "Port", d.Port) ||
          !ChildText(entry, "Community", d.Community) || !ChildInt(entry, "Enabled", d.Enabled)) {
        return false;
      }
    }
    ++i;
  }
  // A missing filter element still parses: its children are absent, so Enabled is 0 and the texts
  // are empty.
  return ParseFilter(global.child("HttpFilter"), g.HttpFilter) &&
         ParseFilter(global.child("SnmpFilter"), g.SnmpFilter);
}

}  // namespace

int ParseValues(std::string_view document, TValues& values) {
  // Reset first: ParseEntries appends, so items from an earlier call would otherwise remain.
  values = TValues();
  pugi::xml_document doc;
  pugi::xml_node root;
  if (!Load(document, doc, root)) {
    return -1;
  }
  pugi::xml_node device = root.child("Device");
  // Device must exist and its Global is optional. A missing BinaryIn, BinaryOut or Sensors list is
  // simply empty, since a missing node has no children.
  bool ok = device && ChildText(device, "Model", values.ModelCode) &&
            ChildText(device, "Name", values.Name) && ChildText(device, "Mac", values.Mac) &&
            (!device.child("Global") || ParseGlobal(device.child("Global"), values.Global)) &&
            ParseEntries(root.child("BinaryIn"), kMaxInputs, values.Inputs, ParseInput) &&
            ParseEntries(root.child("BinaryOut"), kMaxOutputs, values.Outputs, ParseOutput) &&
            ParseEntries(root.child("Sensors"), kMaxSensors, values.Sensors, ParseSensor);
  if (!ok) {
    values = TValues();
    return -1;
  }
  return 0;
}

int ParseOutputs(std::string_view document, TOutputs& outputs) {
  outputs = TOutputs();
  pugi::xml_document doc;
  pugi::xml_node root;
  // Unlike the values document, a missing BinaryOut list is an error here, while an empty one
  // gives 0 outputs.
  if (!Load(document, doc, root) || !root.child("BinaryOut") ||
      !ParseEntries(root.child("BinaryOut"), kMaxOutputs, outputs.Outputs, ParseOutputState)) {
    outputs = TOutputs();
    return -1;
  }
  return static_cast<int>(outputs.Outputs.size());
}

}  // namespace velmarapi
