// mailsend1.15b5: the mail program that the e-mail action's script runs. Sends one
// plain-text mail over SMTP; see MailUsage for the command line.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mailmessage.h"
#include "mailoptions.h"
#include "smtpsender.h"

namespace {

bool ReadFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A world-unique Message-ID: time, process and random bits at the sender's domain.
std::string NewMessageId(const std::string& from, std::time_t now) {
  std::random_device random;
  char bits[17];
  std::snprintf(bits, sizeof bits, "%08x%08x", random(), random());
  const std::string sender = korvane::EnvelopeAddress(from);
  const size_t at = sender.rfind('@');
  const std::string domain = at == std::string::npos || at + 1 == sender.size()
                                 ? "korvane.invalid"
                                 : sender.substr(at + 1);
  return std::to_string(now) + "." + std::to_string(::getpid()) + "." + bits + "@" + domain;
}

}  // namespace

int main(int argc, char** argv) {
  korvane::TMailOptions options;
  const std::string problem =
      korvane::ParseMailOptions(std::vector<std::string>(argv + 1, argv + argc),
                                std::getenv(korvane::kPasswordVariable), options);
  if (options.Help) {
    std::cout << korvane::MailUsage();
    return 0;
  }
  if (!problem.empty()) {
    std::cerr << "mailsend: " << problem << "\n" << korvane::MailUsage();
    return 2;
  }
  std::string subject = options.Subject;
  if (!options.SubjectFile.empty() && !ReadFile(options.SubjectFile, subject)) {
    std::cerr << "mailsend: cannot read the subject file " << options.SubjectFile << "\n";
    return 1;
  }
  // The subject file holds one line; its line end is not part of the subject.
  while (!subject.empty() && (subject.back() == '\n' || subject.back() == '\r')) {
    subject.pop_back();
  }
  std::string body;
  if (!ReadFile(options.BodyFile, body)) {
    std::cerr << "mailsend: cannot read the message file " << options.BodyFile << "\n";
    return 1;
  }
  const std::time_t now = std::time(nullptr);
  const std::string message =
      korvane::BuildMailMessage(options, subject, body, now, NewMessageId(options.From, now));
  const std::string error = korvane::SendBySmtp(options, message);
  if (!error.empty()) {
    std::cerr << "mailsend: sending to " << options.Server << ":" << options.Port
              << " failed: " << error << "\n";
    return 1;
  }
  return 0;
}
