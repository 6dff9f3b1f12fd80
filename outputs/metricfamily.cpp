/*
 * Renders metric families into Prometheus text exposition. Each family gets a HELP and a TYPE
 * line, then one line per sample with escaped label values and a formatted number.
 */
#include "metricfamily.h"

#include <cmath>
#include <cstdio>

#include "utf8.h"

namespace korvane {
namespace {

// Label values are UTF-8 in the format: bytes that are not become U+FFFD.
void AppendLabelValue(std::string& out, const std::string& value) {
  // A non-ASCII byte starts a whole sequence that is copied, with the loop skipping length-1
  // further bytes; an invalid lead byte costs one U+FFFD and one byte.
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const size_t length = Utf8SequenceLength(value, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(value, i, length);
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

// HELP text escapes only backslash and newline; quotes need no escape there.
void AppendHelp(std::string& out, const std::string& help) {
  for (const char c : help) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

void AppendValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  char text[32];
  // Whole numbers below 1e15 print without fraction or exponent, e.g. 42.0 as "42". Others use
  // %.17g, enough digits to read back the same double, e.g. 0.1 as "0.10000000000000001".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    std::snprintf(text, sizeof text, "%.17g", value);
  }
  out += text;
}

}  // namespace

TMetricFamily TMetricFamily::Single(std::string name, std::string help, TType type, double value) {
  TMetricFamily family{std::move(name), std::move(help), type, {}};
  family.Samples.push_back({{}, value});
  return family;
}

TMetricFamily& TMetricFamily::Add(std::vector<std::pair<std::string, std::string>> labels,
                                  double value) {
  Samples.push_back({std::move(labels), value});
  return *this;
}

std::string MetricsText(const std::vector<TMetricFamily>& families) {
  std::string out;
  for (const TMetricFamily& family : families) {
    out += "# HELP " + family.Name + " ";
    AppendHelp(out, family.Help);
    out += "\n# TYPE " + family.Name +
           (family.Type == TMetricFamily::TType::Counter ? " counter\n" : " gauge\n");
    for (const TMetricSample& sample : family.Samples) {
      out += family.Name;
      if (!sample.Labels.empty()) {
        out += '{';
        for (size_t i = 0; i < sample.Labels.size(); ++i) {
          // Labels keep their given order, joined by commas, e.g. {rule="a",kind="b"}.
          out += (i == 0 ? "" : ",") + sample.Labels[i].first + "=\"";
          AppendLabelValue(out, sample.Labels[i].second);
          out += '"';
        }
        out += '}';
      }
      out += ' ';
      AppendValue(out, sample.Value);
      out += '\n';
    }
  }
  return out;
}

}  // namespace korvane
