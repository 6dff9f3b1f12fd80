// Reads the values of many boxes at once through the device library, for the silence watch:
// one XML thread per round (the library runs up to MaxParallel of its requests at a time),
// whose end comes back to the engine as WM_BOXES_DONE. One round at a time. Engine thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messageposter.h"
#include "velmarapi.h"

namespace korvane {

class TBoxPoller {
 public:
  struct TTarget {
    std::string Address;
    int Port = 80;
  };
  struct TResult {
    TTarget Target;
    // Whether anything answered on its web port, even with an error status or a document
    // that does not read: the box is there.
    bool Answered = false;
    bool HasValues = false;
    velmarapi::TValues Values;
    std::string Error;  // why no values came; empty when they did
  };

  // Completions are posted through `poster`, which must stay usable while a round runs.
  explicit TBoxPoller(std::shared_ptr<TMessagePoster> poster) : poster_(std::move(poster)) {}
  // Closes a round still under way; its completion is then never handled here.
  ~TBoxPoller();
  TBoxPoller(const TBoxPoller&) = delete;
  TBoxPoller& operator=(const TBoxPoller&) = delete;

  bool Busy() const { return thread_ != -1; }
  // Starts a round over `targets` (not empty); false, and `error` set, when the library could
  // not start it.
  bool Start(std::vector<TTarget> targets, std::string& error);
  // The round of XML thread `threadId` ended: the result of every target in order, or nullopt
  // when it is not this poller's round.
  std::optional<std::vector<TResult>> Done(int threadId);

 private:
  void Close();

  std::shared_ptr<TMessagePoster> poster_;
  int thread_ = -1;
  std::vector<TTarget> targets_;
  // The library's device index of each target, -1 for one it would not take.
  std::vector<int> indexes_;
};

}  // namespace korvane
