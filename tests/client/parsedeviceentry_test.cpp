// Device list lines as users type or paste them, taken apart into address and port.
#include "parsedeviceentry.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ParseDeviceEntry, TakesAddressAndPortFromWhatUsersTypeOrPaste) {
  const struct {
    const char* line;
    TDeviceEntry expected;
  } cases[] = {
      {"HTTP://Server-Room.Example:81/values.xml", {"server-room.example", 81}},
      {"127.0.0.2", {"127.0.0.2", 80}},
      {"127.0.0.2:8080", {"127.0.0.2", 8080}},
      {"  127.0.0.2 :  81  ", {"127.0.0.2", 81}},
      {"http://127.0.0.2", {"127.0.0.2", 80}},
      {"http://127.0.0.2/index.html", {"127.0.0.2", 80}},
      {"127.0.0.2:web", {"127.0.0.2", 80}},
      {"127.0.0.2:", {"127.0.0.2", 80}},
      {"127.0.0.2:81:82", {"127.0.0.2", 80}},
      {"http://http://box:81", {"box", 81}},
      {"box/a:81", {"box", 80}},
      {"Box.Local", {"box.local", 80}},
      {"", {"", 80}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDeviceEntry(c.line), c.expected) << '"' << c.line << '"';
  }
}

TEST(ParseDeviceEntry, LinesItWritesReadBackUnchanged) {
  for (const char* line : {"127.0.0.2:80", "box.local:8080", "10.1.2.3:1"}) {
    const TDeviceEntry entry = ParseDeviceEntry(line);
    EXPECT_EQ(DeviceLine(entry.Address, entry.Port), line);
  }
}

}  // namespace
}  // namespace korvane
