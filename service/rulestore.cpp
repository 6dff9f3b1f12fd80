#include "rulestore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "rule.h"
#include "rulesfile.h"

namespace korvane {

TRuleStore::TRuleStore(TRulesFile& file, TAnswer answer, TLog log)
    : file_(file), answer_(std::move(answer)), log_(std::move(log)) {}

void TRuleStore::Changed(TUndo undo, TConnData* requester, int32_t dataCode) {
  undo_.push_back(std::move(undo));
  waiting_.push_back({requester, dataCode, true, {}});
  pending_ = true;
}

void TRuleStore::Answer(TConnData* requester, int32_t dataCode, std::string text) {
  if (waiting_.empty()) {
    answer_(requester, dataCode, text);
    return;
  }
  // Behind answers that wait for a write: the client hears them in the order it asked.
  waiting_.push_back({requester, dataCode, false, std::move(text)});
}

bool TRuleStore::Write(std::span<const std::unique_ptr<TRule>> rules, std::string& error) {
  pending_ = false;
  wroteThisTick_ = true;  // a failed write counts too: it is not retried at once
  if (!KeepDamagedFile(error)) {
    return false;
  }
  errno = 0;
  if (!file_.Write(rules)) {
    error = WriteError();
    return false;
  }
  undo_.clear();
  Settle({});
  return true;
}

std::vector<TRuleStore::TUndo> TRuleStore::TakeUndo() {
  std::vector<TUndo> undo = std::exchange(undo_, {});
  std::reverse(undo.begin(), undo.end());
  return undo;
}

void TRuleStore::Settle(const std::string& text) {
  // Answers may close connections, which cannot add to the queue: take it first.
  std::deque<TWaiting> waiting = std::exchange(waiting_, {});
  for (const TWaiting& entry : waiting) {
    if (entry.Connection != nullptr) {
      answer_(entry.Connection, entry.DataCode, entry.ForWrite ? text : entry.Text);
    }
  }
}

bool TRuleStore::KeepDamagedFile(std::string& error) {
  if (!damaged_) {
    return true;
  }
  const std::string kept = file_.Path() + ".damaged";
  std::error_code copyError;
  std::filesystem::copy_file(file_.Path(), kept, std::filesystem::copy_options::overwrite_existing,
                             copyError);
  if (copyError) {
    log_("Rules file that could not be loaded was not kept: " + copyError.message());
    error = "the rules file that could not be loaded cannot be kept aside (" + copyError.message() +
            ")";
    return false;
  }
  log_("Rules file that could not be loaded was kept as " + kept);
  damaged_ = false;
  return true;
}

std::string TRuleStore::WriteError() const {
  const int error = errno;
  struct stat status {};
  if (::lstat(file_.Path().c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return file_.Path() + " is not a regular file";
  }
  // A password that cannot be sealed leaves errno as it was: say what failed, not a guess.
  return "could not write " + file_.Path() +
         (error != 0 ? ": " + std::string(std::strerror(error)) : "");
}

}  // namespace korvane
