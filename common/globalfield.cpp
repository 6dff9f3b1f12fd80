#include "globalfield.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <sstream>

#include "brokeraddress.h"
#include "global.h"
#include "listenaddress.h"
#include "trapsecuritytext.h"

namespace korvane {
namespace {

bool ValidTrapVersions(const std::string& text, std::string& error) {
  return ParseTrapVersions(text, error).has_value();
}

bool ValidTrapUsers(const std::string& text, std::string& error) {
  return ParseTrapUsers(text, error).has_value();
}

// A period that the service waits between polls of a box: 0 (off) or at least a minute.
bool ValidPollPeriod(const std::string& text, std::string& error) {
  int32_t seconds = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (failed == std::errc() && end == text.data() + text.size() &&
      (seconds == 0 || seconds >= kMinPollPeriodSeconds)) {
    return true;
  }
  error = "'" + text + "' is neither 0 (off) nor at least " +
          std::to_string(kMinPollPeriodSeconds) + " seconds";
  return false;
}

bool ValidBrokerUrl(const std::string& text, std::string& error) {
  return text.empty() || TBrokerAddress::Parse(text, error).has_value();
}

bool ValidWebhookUrls(const std::string& text, std::string& error) {
  std::istringstream urls(text);
  for (std::string url; urls >> url;) {
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
      error = "webhook URL '" + url + "' is not http:// or https://";
      return false;
    }
  }
  return true;
}

// A listening address (the web board's, the metrics endpoint's): empty (off), host:port or a
// port alone (loopback).
bool ValidListenAddress(const std::string& text, std::string& error) {
  return text.empty() || TListenAddress::Parse(text, error).has_value();
}

const std::array<TGlobalField, 32> kFields = {{
    {"LogFileEnable", &TGlobal::LogFileEnable},
    {"SnmpPort", &TGlobal::SnmpPort},
    {"TsrSmsIP", &TGlobal::TsrSmsIP},
    {"TsrSmsPort", &TGlobal::TsrSmsPort},
    {"TsrSmsService", &TGlobal::TsrSmsService},
    {"LocalSmsIP", &TGlobal::LocalSmsIP},
    {"LocalSmsPort", &TGlobal::LocalSmsPort},
    {"SmtpServer", &TGlobal::SmtpServer},
    {"SmtpPort", &TGlobal::SmtpPort},
    {"SmtpFrom", &TGlobal::SmtpFrom},
    {"SmtpAuth", &TGlobal::SmtpAuth},
    {"SmtpStarttls", &TGlobal::SmtpStarttls},
    {"SmtpUser", &TGlobal::SmtpUser},
    {"SmtpPass", &TGlobal::SmtpPass, true, "SMTP password"},
    {"RefAddr", &TGlobal::RefAddr},
    {"TrapVersions", &TGlobal::TrapVersions, false, nullptr, &ValidTrapVersions},
    {"TrapCommunity", &TGlobal::TrapCommunity, true, "trap community"},
    {"TrapUsers", &TGlobal::TrapUsers, true, "SNMPv3 trap users", &ValidTrapUsers},
    {"WebAddress", &TGlobal::WebAddress, false, nullptr, &ValidListenAddress},
    {"WebCertFile", &TGlobal::WebCertFile},
    {"WebKeyFile", &TGlobal::WebKeyFile},
    {"MqttUrl", &TGlobal::MqttUrl, false, nullptr, &ValidBrokerUrl},
    {"MqttClientId", &TGlobal::MqttClientId},
    {"MqttUser", &TGlobal::MqttUser},
    {"MqttPassword", &TGlobal::MqttPassword, true, "MQTT password"},
    {"MqttCaFile", &TGlobal::MqttCaFile},
    {"MqttTopicPrefix", &TGlobal::MqttTopicPrefix},
    {"WebhookUrls", &TGlobal::WebhookUrls, false, nullptr, &ValidWebhookUrls},
    {"WebhookSecret", &TGlobal::WebhookSecret, true, "webhook secret"},
    {"MetricsAddress", &TGlobal::MetricsAddress, false, nullptr, &ValidListenAddress},
    {"TrapSilence", &TGlobal::TrapSilence, false, nullptr, &ValidPollPeriod},
    {"PollConfirmAge", &TGlobal::PollConfirmAge, false, nullptr, &ValidPollPeriod},
}};

bool SameKey(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::span<const TGlobalField> TGlobalField::All() {
  return kFields;
}

const TGlobalField* TGlobalField::Find(std::string_view key) {
  const auto found = std::ranges::find_if(
      kFields, [&](const TGlobalField& field) { return SameKey(field.Key, key); });
  return found != kFields.end() ? &*found : nullptr;
}

void TGlobalField::ClearSecrets(TGlobal& global) {
  for (const TGlobalField& field : kFields) {
    if (field.Secret) {
      global.*std::get<std::string TGlobal::*>(field.Member) = std::string();
    }
  }
}

bool TGlobalField::HasSecrets(const TGlobal& global) {
  return std::ranges::any_of(kFields, [&](const TGlobalField& field) {
    return field.Secret && !(global.*std::get<std::string TGlobal::*>(field.Member)).empty();
  });
}

bool TGlobalField::Check(const std::string& text, std::string& error) const {
  if (TGlobal scratch; !Assign(scratch, text)) {
    error = std::string(Key) + ": '" + text + "' is not a number";
    return false;
  }
  return Validate == nullptr || Validate(text, error);
}

std::string TGlobalField::Text(const TGlobal& global) const {
  if (const auto* number = std::get_if<int32_t TGlobal::*>(&Member)) {
    return std::to_string(global.**number);
  }
  return global.*std::get<std::string TGlobal::*>(Member);
}

bool TGlobalField::Assign(TGlobal& global, const std::string& text) const {
  if (const auto* number = std::get_if<int32_t TGlobal::*>(&Member)) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return false;
    }
    global.** number = value;
    return true;
  }
  global.*std::get<std::string TGlobal::*>(Member) = text;
  return true;
}

}  // namespace korvane
