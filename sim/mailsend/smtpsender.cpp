#include "smtpsender.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace korvane {
namespace {

// The whole transfer, connection included.
constexpr long kTransferTimeoutSeconds = 300;

struct TCurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Hands libcurl the message in pieces as it asks for them.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  // user points at rest in SendBySmtp; each call copies at most size * count bytes and advances
  // it, and the 0 returned once it is empty ends the upload.
  auto* rest = static_cast<std::string_view*>(user);
  const size_t length = std::min(size * count, rest->size());
  std::memcpy(buffer, rest->data(), length);
  rest->remove_prefix(length);
  return length;
}

bool IsHostCharacter(char c) {
  // Limits the server to characters of host names and IPv6 literals, so it can add nothing else to
  // the URL.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' ||
         c == '_';
}

}  // namespace

std::string EnvelopeAddress(const std::string& address) {
  const size_t open = address.rfind('<');
  const size_t close = address.rfind('>');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    return address.substr(open + 1, close - open - 1);
  }
  return address;
}

std::string SendBySmtp(const TMailOptions& options, const std::string& message) {
  for (const char c : options.Server) {
    if (!IsHostCharacter(c)) {
      return "bad SMTP server name: " + options.Server;
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) {
    return "cannot initialise libcurl";
  }
  const bool ipv6 = options.Server.find(':') != std::string::npos;
  const std::string url = "smtp://" + (ipv6 ? "[" + options.Server + "]" : options.Server) + ":" +
                          std::to_string(options.Port);
  std::unique_ptr<curl_slist, TCurlDeleter> recipients;
  for (const auto* list : {&options.To, &options.Cc, &options.Bcc}) {
    for (const std::string& address : *list) {
      curl_slist* longer = curl_slist_append(recipients.get(), EnvelopeAddress(address).c_str());
      if (longer == nullptr) {
        return "out of memory";
      }
      // After the first append the returned head is the pointer already held, so it is released
      // before reset to avoid freeing the list that is being kept.
      static_cast<void>(recipients.release());
      recipients.reset(longer);
    }
  }
  const std::string sender = EnvelopeAddress(options.From);
  std::string_view rest = message;
  char error[CURL_ERROR_SIZE] = "";
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(handle, CURLOPT_READDATA, &rest);
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  // Covers the greeting and the login too, so a server that accepts and then stalls fails.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(options.ConnectTimeoutSeconds));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp");
  if (options.Starttls) {
    // CURLUSESSL_ALL makes the transfer fail rather than go on without TLS.
    curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  }
  if (options.Auth) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, options.User.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, options.Password.c_str());
  }
  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    // The error buffer, empty unless libcurl filled it, adds detail after the generic text.
    return std::string(curl_easy_strerror(result)) + (error[0] != '\0' ? ": " : "") + error;
  }
  return {};
}

}  // namespace korvane
