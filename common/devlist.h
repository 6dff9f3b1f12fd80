// An ordered list of devices; owns its items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devitem.h"
#include "persist.h"

namespace korvane {

class TDevList : public TPersist {
 public:
  TDevList();
  TDevList(const TDevList&) = delete;
  TDevList& operator=(const TDevList&) = delete;

  // Binary: the item count, then every item's record. A failed read keeps the items read.
  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  // XML: one `DevItem` child per item, in list order. Loading never fails.
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  // Item i, or null outside the list.
  TDevItem* Item(int index) const;

  // Fields of item i; outside the list: empty text, 80, 0, empty text.
  std::string IP(int index) const;
  int32_t Port(int index) const;
  int32_t Alarm(int index) const;
  std::string SrcStatus(int index) const;

  // Appends a new item and returns it (owned by the list).
  TDevItem& AddItem(std::string ip, int32_t port, int32_t alarm);
  // Replaces all items by copies of `other`'s stored fields and alarm flags; polling state
  // starts fresh. Returns the new count.
  int Assign(const TDevList& other);
  // Number of items whose Alarm is set.
  int AlarmCount() const;
  // The items as "ip:port" joined by `separator`; an item carries " (SrcStatus)" when it is
  // in alarm and `statusOfAlarmed` is set, or when `statusOfAll` is set.
  std::string ListText(const std::string& separator, bool statusOfAlarmed, bool statusOfAll) const;

 private:
  std::vector<std::unique_ptr<TDevItem>> items_;
};

}  // namespace korvane
