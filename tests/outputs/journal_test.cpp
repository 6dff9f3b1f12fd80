// The journal entries as journald receives them: a child process in a mount namespace of its
// own puts a socket where the journal's is, so the test needs no journald and touches nothing
// of the machine's.
#include "journal.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace korvane {
namespace {

constexpr char kSocketPath[] = "/run/systemd/journal/socket";

// Exit codes of the child.
enum TChildResult {
  crSent = 0,
  crNoNamespace = 10,
  crNoSocket = 11,
  crNotTaken = 12,
  crNothingReceived = 13,
  crWrongEntry = 14
};

// What the fake journal received, or "" when it received nothing.
std::string ReceiveEntry(int socket) {
  char buffer[4096];
  const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Runs in the child: a private /run with a datagram socket as the journal's, one entry sent
// and checked against `expected` fields.
int SendThroughFakeJournal(const std::string& text, const TJournalFields& fields,
                           const std::string& expected, const std::string& absent) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) {
    return crNoNamespace;
  }
  ::mkdir("/run/systemd", 0755);
  ::mkdir("/run/systemd/journal", 0755);
  const int journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, kSocketPath);
  if (journal < 0 || ::bind(journal, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return crNoSocket;
  }
  if (!TJournal::Send(text, fields)) {
    return crNotTaken;
  }
  const std::string entry = ReceiveEntry(journal);
  if (entry.empty()) {
    return crNothingReceived;
  }
  const bool right = entry.find(expected) != std::string::npos &&
                     (absent.empty() || entry.find(absent) == std::string::npos);
  return right ? crSent : crWrongEntry;
}

int RunInChild(const std::string& text, const TJournalFields& fields, const std::string& expected,
               const std::string& absent = {}) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(SendThroughFakeJournal(text, fields, expected, absent));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Journal, EntriesCarryTheTextPriorityAndFieldsOfTheLine) {
  TJournalFields fields;
  fields.Rule = "Server room";
  fields.Device = "127.0.0.9";
  fields.Kind = "rule";
  fields.Priority = 5;
  const int result = RunInChild("Server room: e-mail sent", fields,
                                "MESSAGE=Server room: e-mail sent\nPRIORITY=5\n"
                                "KORVANE_RULE=Server room\nKORVANE_DEVICE=127.0.0.9\n"
                                "KORVANE_KIND=rule\n");
  if (result == crNoNamespace) {
    GTEST_SKIP() << "no mount namespace of our own here (needs root)";
  }
  EXPECT_EQ(result, crSent);
}

TEST(Journal, EmptyFieldsAreLeftOut) {
  TJournalFields fields;
  fields.Kind = "service";
  const int result = RunInChild("Service started", fields, "MESSAGE=Service started\nPRIORITY=6\n",
                                "KORVANE_RULE");
  if (result == crNoNamespace) {
    GTEST_SKIP() << "no mount namespace of our own here (needs root)";
  }
  EXPECT_EQ(result, crSent);
}

TEST(Journal, RunsUnderSystemdOnlyWithAnInvocation) {
  const char* saved = std::getenv("INVOCATION_ID");
  const std::string kept = saved != nullptr ? saved : "";
  ::unsetenv("INVOCATION_ID");
  EXPECT_FALSE(TJournal::UnderSystemd());
  ::setenv("INVOCATION_ID", "", 1);
  EXPECT_FALSE(TJournal::UnderSystemd());
  ::setenv("INVOCATION_ID", "5b2a0d3c9f1e4e0f8a1b2c3d4e5f6a7b", 1);
  EXPECT_TRUE(TJournal::UnderSystemd());
  if (saved != nullptr) {
    ::setenv("INVOCATION_ID", kept.c_str(), 1);
  } else {
    ::unsetenv("INVOCATION_ID");
  }
}

}  // namespace
}  // namespace korvane
