/*
 * Turns the mailsend argument list into TMailOptions and checks it. ParseMailOptions walks the
 * arguments once: flags set booleans, "+cc" and "+bcc" are skipped, and each other known option
 * takes the next argument as its value, a repeated option replacing the earlier value. After the
 * loop it takes the password from the environment when needed. It then checks the required fields
 * in a fixed order and returns the first problem as text, or "" when there is none. Trimmed and
 * AddressList split and clean comma lists.
 */
#include "mailoptions.h"

#include <cstdlib>

namespace korvane {
namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return {};
  }
  // Strips only blanks and tabs from both ends: "  a b\t" gives first 2 and last 4, so "a b"; an
  // all-blank text gives "".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> AddressList(const std::string& text) {
  std::vector<std::string> addresses;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(',', start);
    // For the last entry end is npos, so end - start is huge and substr takes the rest of the
    // text.
    std::string address = Trimmed(text.substr(start, end - start));
    // Empty entries are dropped: " a@x, ,b@y," gives {"a@x", "b@y"}.
    if (!address.empty()) {
      addresses.push_back(std::move(address));
    }
    if (end == std::string::npos) {
      return addresses;
    }
    start = end + 1;
  }
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

const char* MailUsage() {
  return "Usage: mailsend1.15b5 -smtp HOST -port PORT -f FROM -t TO[,TO...]\n"
         "         [-cc CC[,CC...] | +cc] [-bcc BCC[,BCC...] | +bcc] [-cs CHARSET]\n"
         "         [-auth -user USER [-pass PASSWORD]] [-starttls] [-ct SECONDS]\n"
         "         (-subject-file FILE | -sub SUBJECT) -attach \"FILE,text/plain,i\"\n"
         "Sends one plain-text mail over SMTP: the subject from FILE's first line (or -sub),\n"
         "the body from the -attach file, sent inline in CHARSET (default us-ascii).\n"
         "  -auth        log in to the server with -user and the password\n"
         "  -pass        the password; better left out: without it the password is read from\n"
         "               the environment variable KORVANE_SMTP_PASS, which, unlike a command\n"
         "               line, other users of the machine cannot see\n"
         "  -starttls    switch to TLS before logging in (the server must offer STARTTLS)\n"
         "  -ct SECONDS  time allowed for connecting, the greeting and the login (default 10)\n"
         "Errors go to standard error; the exit code is 0 only when the server took the mail.\n";
}

std::string ParseMailOptions(const std::vector<std::string>& arguments,
                             const char* environmentPassword, TMailOptions& options) {
  bool havePassword = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--help" || option == "-h") {
      // Returns at once with no error, so later arguments and the required-field checks are
      // skipped and help can be printed even for an incomplete command line.
      options.Help = true;
      return {};
    }
    if (option == "-auth") {
      options.Auth = true;
      continue;
    }
    if (option == "-starttls") {
      options.Starttls = true;
      continue;
    }
    if (option == "+cc" || option == "+bcc") {
      continue;  // "no copy recipients"
    }
    static const char* const kWithValue[] = {"-smtp", "-port",   "-f",    "-t",    "-cc",
                                             "-bcc",  "-cs",     "-user", "-pass", "-subject-file",
                                             "-sub",  "-attach", "-ct"};
    bool known = false;
    for (const char* name : kWithValue) {
      known = known || option == name;
    }
    if (!known) {
      return "unknown option " + option;
    }
    // An option that takes a value but ends the list is an error.
    if (i + 1 >= arguments.size()) {
      return "option " + option + " needs a value";
    }
    // Advancing i here keeps the loop from reading the value as an option, so a value starting
    // with '-' is taken as it is.
    const std::string& value = arguments[++i];
    if (option == "-smtp") {
      options.Server = value;
    } else if (option == "-port" || option == "-ct") {
      char* end = nullptr;
      const long number = std::strtol(value.c_str(), &end, 10);
      // The end check rejects trailing text such as "25x"; -port and -ct share the range 1 to
      // 65535.
      if (value.empty() || *end != '\0' || number <= 0 || number > 65535) {
        return "bad number for " + option + ": " + value;
      }
      (option == "-port" ? options.Port : options.ConnectTimeoutSeconds) = static_cast<int>(number);
    } else if (option == "-f") {
      options.From = Trimmed(value);
    } else if (option == "-t") {
      options.To = AddressList(value);
    } else if (option == "-cc") {
      options.Cc = AddressList(value);
    } else if (option == "-bcc") {
      options.Bcc = AddressList(value);
    } else if (option == "-cs") {
      options.Charset = value;
    } else if (option == "-user") {
      options.User = value;
    } else if (option == "-pass") {
      options.Password = value;
      havePassword = true;
    } else if (option == "-subject-file") {
      options.SubjectFile = value;
    } else if (option == "-sub") {
      options.Subject = value;
    } else {  // -attach FILE,TYPE,DISPOSITION; the file name may itself hold commas
      // Searched from the right: the last comma ends the type and the one before it ends the file
      // name, so "a,b.txt,text/plain,i" gives "a,b.txt". A value whose last comma is its first
      // character has no type field.
      const size_t disposition = value.rfind(',');
      const size_t type = disposition == std::string::npos || disposition == 0
                              ? std::string::npos
                              : value.rfind(',', disposition - 1);
      if (type == std::string::npos ||
          value.substr(type + 1, disposition - type - 1) != "text/plain" ||
          value.substr(disposition + 1) != "i") {
        return "only an inline text/plain attachment (\"FILE,text/plain,i\") is supported: " +
               value;
      }
      options.BodyFile = value.substr(0, type);
    }
  }
  // -pass wins even when empty; the environment is used only with -auth.
  if (options.Auth && !havePassword && environmentPassword != nullptr) {
    options.Password = environmentPassword;
  }
  if (options.Server.empty()) {
    return "no SMTP server (-smtp)";
  }
  if (options.From.empty()) {
    return "no sender (-f)";
  }
  // Any one list is enough, so a mail only to Bcc recipients passes.
  if (options.To.empty() && options.Cc.empty() && options.Bcc.empty()) {
    return "no recipient (-t)";
  }
  if (options.BodyFile.empty()) {
    return "no message text (-attach \"FILE,text/plain,i\")";
  }
  if (options.Auth && options.User.empty()) {
    return "-auth needs -user";
  }
  // Addresses go into header lines: a line break would let them add headers of their own.
  std::vector<const std::string*> headerTexts = {&options.From, &options.Charset};
  // The subject is not checked here because EncodeHeaderText turns its line breaks into blanks.
  for (const auto* list : {&options.To, &options.Cc, &options.Bcc}) {
    for (const std::string& address : *list) {
      headerTexts.push_back(&address);
    }
  }
  for (const std::string* text : headerTexts) {
    if (HasLineBreak(*text)) {
      return "line break in an address or the character set";
    }
  }
  return {};
}

}  // namespace korvane
