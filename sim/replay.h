// The replay of a wire log: the emulated board does exactly what the log
// says the board did (its modem lines and every board>bridge byte at the
// recorded time); the player is the emulated one of the keywords' kind, or
// the log itself, each recorded player>bridge burst sent the same delay
// after the bridge>player burst it followed, so the replay stays causal when
// the bridge's timing moves a little. Afterwards the bridge's bytes to the
// board and to the player are compared with the log's, burst by burst:
// bytes must be equal, times may differ within a tolerance.
#ifndef VANTOR_SIM_REPLAY_H
#define VANTOR_SIM_REPLAY_H

#include <optional>
#include <string>
#include <vector>

#include "record/wire_log.h"
#include "sim/session.h"

namespace vantor::sim {

struct ReplayOptions {
  bool recorded_player = false;
  double tolerance = 0.1;  // seconds
};

// What the log holds that a replay needs, checked: board traffic, and, when
// `keywords` is empty, the header's keywords (returned in *keywords), which
// the bridge must accept (they name the player). False with *error "FILE:LINE: what" otherwise.
bool CheckReplayable(const record::WireLog& log, const std::string& file, std::vector<std::string>* keywords,
                     std::string* error);

class Replay : public SessionDriver {
 public:
  Replay(Session& session, const record::WireLog& log, const ReplayOptions& options);

  void Start() override;
  void OnRecord(int com, const WireRecord& record) override;

  struct Direction {
    record::Direction direction;
    int bursts = 0;
    int matched = 0;
  };
  struct Difference {
    Nanos at = 0;  // when the expected burst was due (or the unexpected byte came)
    std::string text;
  };
  struct Result {
    Direction to_board{record::Direction::kBridgeToBoard};
    Direction to_player{record::Direction::kBridgeToPlayer};
    std::optional<Difference> first;  // the earliest difference
  };
  // After the session has run.
  Result Compare() const;

 private:
  struct Burst {
    Nanos time;
    std::string bytes;
    int line;
  };
  struct Reply {
    Nanos delay;  // after the start of the bridge>player burst it followed
    std::string bytes;
  };
  void CompareDirection(int com, record::Direction d, const std::vector<Burst>& expected, Direction* out,
                        std::optional<Difference>* first) const;
  void SendPlayer(const std::string& bytes);
  void KeyWhenCaughtUp();

  Session& session_;
  const record::WireLog& log_;
  ReplayOptions options_;
  std::vector<Burst> to_board_, to_player_;
  // Recorded player: for each bridge>player burst, the replies that followed
  // it, keyed by the offset of its first byte in the bridge>player stream.
  std::vector<std::pair<size_t, std::vector<Reply>>> replies_;
  size_t next_reply_ = 0;
  size_t sent_to_player_ = 0;
  size_t sent_to_board_ = 0;
  // The key comes at its time once the bridge has sent what the log shows
  // it sent before the key (a device that took bytes faster than the line
  // would have let a message end sooner than the emulated cable does).
  size_t before_key_[2] = {0, 0};  // bytes to the board, to the player
  bool key_due_ = false;
  Nanos end_ = 0;          // the log's last time
  bool open_end_ = false;  // the log ends without a key or an exit: compare up to end_ only
};

// The replay's summary: the log, the player, the bridge's exit status, the
// bursts matched each way and the first difference.
std::string FormatReplaySummary(const Session& session, const std::string& file, const record::WireLog& log,
                                const ReplayOptions& options, const Replay::Result& result);

}  // namespace vantor::sim

#endif  // VANTOR_SIM_REPLAY_H
