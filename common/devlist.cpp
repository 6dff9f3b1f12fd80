/*
 * Keeps an ordered list of TDevItem objects, each owned through a unique_ptr, and converts it to
 * and from binary records and XML. The binary form goes through TItemReader and TItemWriter
 * cursors: the list's header, the item count, then one nested record per item. Index accessors
 * return fixed defaults outside the list. Assign rebuilds the list through AddItem and copies only
 * IP, Port, Alarm and SrcStatus.
 */
#include "devlist.h"

#include <utility>

#include "itemreader.h"
#include "itemwriter.h"

namespace korvane {

TDevList::TDevList() : TPersist(rtDevList) {}

int TDevList::ReadBinary(const uint8_t* data, int length) {
  int32_t count = 0;
  TItemReader in(data, length);
  in.Header(*this).Int(count);
  // A damaged header or count returns before Clear, so the list keeps its old items untouched.
  if (in.Result() < 0) {
    return -1;
  }
  Clear();
  // Items are appended one by one, so a huge count in a short record costs nothing.
  for (int32_t i = 0; i < count && in.Result() >= 0; ++i) {
    auto item = std::make_unique<TDevItem>();
    in.Record(*item);
    // Only a record that read without error is appended. A failing result also ends the loop, so
    // nothing after a bad record is read.
    if (in.Result() >= 0) {
      items_.push_back(std::move(item));
    }
  }
  return in.Result();
}

int TDevList::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  // The count goes first so ReadBinary knows how many records follow; a list of three writes 3,
  // then three item records.
  out.Header(*this).Int(Count());
  for (const auto& item : items_) {
    out.Record(*item);
  }
  return out.Result();
}

int TDevList::LoadXml(const pugi::xml_node& element) {
  Clear();
  // Only DevItem children are taken and other children are skipped. Each item's LoadXml result is
  // ignored, so every DevItem child yields an item.
  for (pugi::xml_node child = element.child("DevItem"); child;
       child = child.next_sibling("DevItem")) {
    auto item = std::make_unique<TDevItem>();
    item->LoadXml(child);
    items_.push_back(std::move(item));
  }
  return 0;
}

pugi::xml_node TDevList::StoreXml(pugi::xml_node parent, const char* name) const {
  // The base creates the element for the list itself; the items become DevItem children inside it.
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  for (const auto& item : items_) {
    item->StoreXml(element, "DevItem");
  }
  return element;
}

TDevItem* TDevList::Item(int index) const {
  // The range test runs on the int before the cast, so a negative index yields null instead of
  // wrapping to a huge size_t.
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

std::string TDevList::IP(int index) const {
  const TDevItem* item = Item(index);
  return item ? item->IP : std::string();
}

int32_t TDevList::Port(int index) const {
  const TDevItem* item = Item(index);
  return item ? item->Port : 80;
}

int32_t TDevList::Alarm(int index) const {
  const TDevItem* item = Item(index);
  return item ? item->Alarm : 0;
}

std::string TDevList::SrcStatus(int index) const {
  const TDevItem* item = Item(index);
  return item ? item->SrcStatus : std::string();
}

TDevItem& TDevList::AddItem(std::string ip, int32_t port, int32_t alarm) {
  items_.push_back(std::make_unique<TDevItem>(std::move(ip), alarm, port));
  return *items_.back();
}

int TDevList::Assign(const TDevList& other) {
  if (&other == this) {
    // Without this early return, Clear would empty the source before anything was copied from it.
    return Count();
  }
  Clear();
  for (const auto& source : other.items_) {
    // AddItem takes (ip, port, alarm) and passes them on in the constructor's (ip, alarm, port)
    // order. SrcStatus has no parameter, so it is set on the returned item.
    AddItem(source->IP, source->Port, source->Alarm).SrcStatus = source->SrcStatus;
  }
  return Count();
}

int TDevList::AlarmCount() const {
  int count = 0;
  for (const auto& item : items_) {
    // Any nonzero Alarm counts, not only 1.
    count += item->Alarm != 0 ? 1 : 0;
  }
  return count;
}

std::string TDevList::ListText(const std::string& separator, bool statusOfAlarmed,
                               bool statusOfAll) const {
  std::string text;
  for (size_t i = 0; i < items_.size(); ++i) {
    const TDevItem& item = *items_[i];
    if (i > 0) {
      text += separator;
    }
    text += item.IP + ":" + std::to_string(item.Port);
    // With statusOfAll the alarm does not matter, and an empty SrcStatus still adds " ()".
    if ((statusOfAlarmed && item.Alarm != 0) || statusOfAll) {
      text += " (" + item.SrcStatus + ")";
    }
  }
  return text;
}

}  // namespace korvane
