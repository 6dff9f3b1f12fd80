// Writes of the rules file for the engine, at most one per tick: the first change after a
// tick is written at once, later ones wait for the next tick and go out together, so that a
// burst of edits costs one write a second instead of one per edit. Until the write that
// holds it succeeds, each change keeps what undoes it; when a write fails the engine undoes
// them, newest first. Every request of the logged-in client gets one answer
// (dcRequestResult) in the order the requests came, once its fate is known: at once when
// it changed nothing, else after the write. Service thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvane {

struct TConnData;
class TRule;
class TRulesFile;

class TRuleStore {
 public:
  // What undoes one change of the rule list.
  struct TUndo {
    enum class TKind { Added, Changed, Removed };
    TKind Kind = TKind::Added;
    int32_t Id = 0;
    std::vector<uint8_t> Before;  // the rule's record before a change or its removal
    size_t Position = 0;          // its place in the list before its removal
  };
  // Sends one answer; `connection` may have gone meanwhile (the callee checks).
  using TAnswer =
      std::function<void(TConnData* connection, int32_t dataCode, const std::string& text)>;
  using TLog = std::function<void(const std::string& line)>;

  // `file` must outlive the store.
  TRuleStore(TRulesFile& file, TAnswer answer, TLog log);

  // The file existed but could not be loaded: the first write copies it aside first.
  void SetDamaged(bool damaged) { damaged_ = damaged; }

  // A change made in memory at `requester`'s request `dataCode` (null: the engine's own).
  void Changed(TUndo undo, TConnData* requester, int32_t dataCode);
  // A change of the engine's own that needs no undo (numbers mended at load).
  void Changed() { pending_ = true; }
  // A request that changed nothing, answered with `text` in its turn.
  void Answer(TConnData* requester, int32_t dataCode, std::string text);

  // Something waits for a write.
  bool Pending() const { return pending_; }
  // Something waits, and no write was made since the last tick.
  bool WriteDue() const { return pending_ && !wroteThisTick_; }
  // A new tick has begun.
  void Tick() { wroteThisTick_ = false; }

  // Writes `rules`. On success every waiting request is answered. On failure the result
  // is false with `error` saying why, and the changes wait in TakeUndo until the engine
  // has undone them and calls Settle(error).
  bool Write(std::span<const std::unique_ptr<TRule>> rules, std::string& error);
  // What undoes the changes since the last good write, newest first; forgets them.
  std::vector<TUndo> TakeUndo();
  // Answers every waiting request: those that waited for the write with `text`.
  void Settle(const std::string& text);

  // Changes whose undo is kept (for tests of the engine's memory).
  size_t UndoCount() const { return undo_.size(); }

 private:
  struct TWaiting {
    TConnData* Connection;
    int32_t DataCode;
    bool ForWrite;     // answered with the write's outcome
    std::string Text;  // else answered with this
  };

  // A file that could not be loaded is not replaced until a copy of it is safe.
  bool KeepDamagedFile(std::string& error);
  // Why the write of the file failed, from errno and what lies at its path.
  std::string WriteError() const;

  TRulesFile& file_;
  TAnswer answer_;
  TLog log_;
  bool damaged_ = false;
  bool pending_ = false;
  bool wroteThisTick_ = false;
  std::vector<TUndo> undo_;
  std::deque<TWaiting> waiting_;
};

}  // namespace korvane
