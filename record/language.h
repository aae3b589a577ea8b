// The languages that cross the two cables, as the bridge uses them: the
// board's messages and the replies it gets, and the commands and answers of
// each player kind. One table of meanings, read by the picture, the
// transcript and the findings alike, so that a burst means the same wherever
// it is shown.
#ifndef VANTOR_RECORD_LANGUAGE_H
#define VANTOR_RECORD_LANGUAGE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/wire_log.h"

namespace vantor::record {

enum class PlayerKind : uint8_t { kUnknown, kPhilips, kPhilipsOld, kPioneer, kSony };

// From the log's keywords (PHILIPS, PHILIPS_OLD, PIONEER, SONY, in either case).
PlayerKind PlayerKindOf(const Header& header);
const char* PlayerKindName(PlayerKind player);  // "Pioneer", "Philips (older model)"

// The meaning of one burst in a few words ("search frame 166, then play");
// empty when none is known.
std::string DescribeBurst(Direction direction, PlayerKind player, std::string_view bytes);

// What a player's answer says, as the bridge reads it: by the bytes it
// holds anywhere, as the bridge does.
enum class AnswerKind : uint8_t {
  kNone,     // nothing the bridge acts on
  kSuccess,  // a completion, an acknowledgement, a relayed 1 or 0, a ready
  kFailure,  // makes the bridge resend its last command
};
AnswerKind ClassifyAnswer(PlayerKind player, std::string_view bytes);

// Whether every byte of a player's answer belongs to the player's answer
// language (a garbled or cut answer does not).
bool IsWellFormedAnswer(PlayerKind player, std::string_view bytes);

// Whether a player's answer of a known kind was garbled on the way: not in
// its language, and not a failure (which the bridge acts on as one).
bool IsGarbledAnswer(PlayerKind player, std::string_view bytes);

// Whether the player answers this command of the bridge by itself (a Pioneer
// every line, a Sony every byte, a Philips a search), so that silence after
// it means the answer went missing.
bool ExpectsAnswer(PlayerKind player, std::string_view command);

// A Pioneer command line split into its commands ("0KLRJ": 0KL and RJ),
// each an argument of digits (maybe none), then a two-letter mnemonic as it
// came; false when the line does not split so.
struct PioneerCommand {
  std::string_view argument, mnemonic;
};
bool SplitPioneerLine(std::string_view line, std::vector<PioneerCommand>* commands);

// A burst as text: printable runs as they are, every other byte apart, by
// its hex value (the closing CR left out): "F00166R", "R", "A1", "0A".
struct LabelPart {
  std::string text;
  bool printable;
};
std::vector<LabelPart> LabelParts(std::string_view bytes);
// The same in one line of text, the other bytes as "⟨0A⟩".
std::string PlainLabel(std::string_view bytes);

// The frame a board message asks for (the five digits after its first 'F'),
// or -1.
int FrameOfMessage(std::string_view message);

// Whether a line (padding and line ends around it aside) is one the board
// sends: X, U, S, * or a frame command, F with five digits and R or N.
bool IsBoardMessage(std::string_view line);

}  // namespace vantor::record

#endif  // VANTOR_RECORD_LANGUAGE_H
