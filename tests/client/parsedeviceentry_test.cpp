// Device list lines as users type or paste them, taken apart into address and port; a line
// that does not give a device is refused, never guessed.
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
      {"127.0.0.2:", {"127.0.0.2", 80}},
      {"http://http://box:81", {"box", 81}},
      {"box/a:81", {"box", 80}},
      {"Box.Local", {"box.local", 80}},
      {"box:65535", {"box", 65535}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ParseDeviceEntry(c.line, error), c.expected) << '"' << c.line << '"' << error;
  }
}

// These once became port 80, or went to the service as typed.
TEST(ParseDeviceEntry, RefusesLinesThatGiveNoDevice) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"127.0.0.2:8O", "'8o' is not a port number from 1 to 65535"},
      {"127.0.0.2:web", "'web' is not a port number from 1 to 65535"},
      {"127.0.0.2:0", "'0' is not a port number from 1 to 65535"},
      {"127.0.0.2:-1", "'-1' is not a port number from 1 to 65535"},
      {"127.0.0.2:70000", "'70000' is not a port number from 1 to 65535"},
      {"127.0.0.2:81:82", "'81:82' is not a port number from 1 to 65535"},
      {"", "no device address"},
      {":81", "no device address"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseDeviceEntry(c.line, error)) << '"' << c.line << '"';
    EXPECT_EQ(error, c.error) << '"' << c.line << '"';
  }
}

TEST(ParseDeviceEntry, LinesItWritesReadBackUnchanged) {
  for (const char* line : {"127.0.0.2:80", "box.local:8080", "10.1.2.3:1"}) {
    std::string error;
    const std::optional<TDeviceEntry> entry = ParseDeviceEntry(line, error);
    ASSERT_TRUE(entry) << line;
    EXPECT_EQ(DeviceLine(entry->Address, entry->Port), line);
  }
}

}  // namespace
}  // namespace korvane
