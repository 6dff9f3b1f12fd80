// Test helper program: records how it was started, so tests can see exactly what a launcher
// passed. Writes to the path in KORVANE_RECORD:
//   PATH       every argv entry followed by a zero byte
//   PATH.fds   the open descriptors, one number a line
//   PATH.env   the value of KORVANE_SMTP_PASS ("(unset)" when it is not set)
//   PATH.in    what standard input delivered
// Each file appears complete (written beside and renamed), PATH last, so a test that sees
// PATH sees everything. Writes "recorder ran" to standard error; exits with KORVANE_EXIT.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

void Publish(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".part";
  std::ofstream(temporary, std::ios::binary) << content;
  std::rename(temporary.c_str(), path.c_str());
}

std::string OpenDescriptors() {
  std::string list;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) {
    return "(no /proc)\n";
  }
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && std::stoi(name) != own) {
      list += name + "\n";
    }
  }
  ::closedir(folder);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  const char* record = std::getenv("KORVANE_RECORD");
  if (record == nullptr) {
    std::fputs("argvrecorder: KORVANE_RECORD is not set\n", stderr);
    return 2;
  }
  const std::string path = record;
  std::string arguments;
  for (int i = 0; i < argc; ++i) {
    arguments += argv[i];
    arguments.push_back('\0');
  }
  const char* password = std::getenv("KORVANE_SMTP_PASS");
  Publish(path + ".fds", OpenDescriptors());
  Publish(path + ".env", password != nullptr ? password : "(unset)");
  std::string input((std::istreambuf_iterator<char>(std::cin.rdbuf())),
                    std::istreambuf_iterator<char>());
  Publish(path + ".in", input);
  Publish(path, arguments);
  std::fputs("recorder ran\n", stderr);
  const char* exitCode = std::getenv("KORVANE_EXIT");
  return exitCode != nullptr ? std::atoi(exitCode) : 0;
}
