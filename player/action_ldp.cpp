// Player reply translation: turns one complete answer of the player into the
// three-byte reply the board waits for, resends a failed command up to three
// times in a row and, for Sony players, sends the play byte that completes a
// search-and-play. Answers are classified only by the bytes they contain.
#include "bridge/various.h"
#include "player/player.h"
#include "serial/serial.h"

#define SONY_PLAY 0x3A     /* ':' */
#define SONY_COMPLETE 0x01 /* search finished */
#define SONY_NAK 0x0B
#define SONY_ERROR 0x02

// Builds the board reply 'A', code, CR (a NUL follows, never sent).
// Building a reply ends any series of failures.
static void BuildReply(byte code) {
  COM2TXBuf[0] = 'A';
  COM2TXBuf[1] = code;
  COM2TXBuf[2] = 0x0D;
  COM2TXBuf[3] = 0x00;
  IndexTXCOM2 = 3;
  NumErrorsRetries = 0;
}

// Sends the reply buffer to the board and traces it without its CR.
static void SendReply(void) {
  SerialTX(COMAddr[1], COM2TXBuf, IndexTXCOM2);
  if (DebugFlag) PrintBuffer(COM2TXBuf, IndexTXCOM2, 1);
}

// A failure answer. The first three in a row resend the retry copy; the
// fourth does not. Returns 1 when the board is to get "AN\r" instead (building
// it starts a new series).
static byte ResendRule(void) {
  byte count = NumErrorsRetries;
  NumErrorsRetries = count + 1;
  if (count < 3) {
    if (LDPType == 3) {
      SerialTXSony(LDPTXBufBackup, IndexLDPTXBak);
    } else {
      SerialTX(COMAddr[0], LDPTXBufBackup, IndexLDPTXBak);
    }
    if (DebugFlag) {
      ConsolePrintf("\nRetry %d -->  ", NumErrorsRetries);
      PrintBuffer(LDPTXBufBackup, IndexLDPTXBak, 1);
    }
    return 0;
  }
  return 1;
}

// Sends the board its reply and ends what LastCommand awaited.
static void AnswerBoard(byte code) {
  BuildReply(code);
  SendReply();
  LastCommand = 0;
}

// Philips: the player's own '1' and '0' are relayed, 'N' is a failure.
static void PhilipsReply(void) {
  byte suppressed = 0;
  if (SearchCharCOM1('1')) {
    BuildReply('1');
    suppressed = AudioDisabled == 1;
  } else if (SearchCharCOM1('0')) {
    BuildReply('0');
  } else if (SearchCharCOM1('N')) {
    if (ResendRule()) BuildReply('N');
  } else {
    NumErrorsRetries = 0;
    if (DebugFlag) ConsolePrintf("\n");
    return;
  }
  // One sending step for the three rules: nothing goes out after a resend
  // (the count is then at least 1) or for an "A1" while the audio is muted.
  if (NumErrorsRetries == 0 && !suppressed) {
    SendReply();
  } else if (DebugFlag) {
    ConsolePrintf("\n");
  }
}

// Pioneer: 'R' completes what LastCommand records, 'E' is a failure.
static void PioneerReply(void) {
  byte completed = SearchCharCOM1('R');
  if (completed && LastCommand == 2 && AudioDisabled == 0) {
    AnswerBoard('1');
  } else if (completed && LastCommand == 1) {
    AnswerBoard('0');
  } else if (SearchCharCOM1('E')) {
    if (ResendRule()) AnswerBoard('N');
  } else if (completed) {
    LastCommand = 0;
    NumErrorsRetries = 0;
    if (DebugFlag) ConsolePrintf("\n");
  }
}

// Sends the one-byte play command and waits for its acknowledgement.
static void SonyPlay(void) {
  static const byte play = SONY_PLAY;
  SerialTX(COMAddr[0], &play, 1);
  LDPReadyWait();
}

// Sony: the completion byte answers LastCommand (with the play byte first
// for a search-and-play or an attract search); NAK and the error bytes are
// failures.
static void SonyReply(void) {
  byte completed = SearchCharCOM1(SONY_COMPLETE);
  if (completed && LastCommand == 2 && AudioDisabled == 0) {
    NumErrorsRetries = 0;
    SonyPlay();
    if (DebugFlag) ConsolePrintf(":\n");
    AnswerBoard('1');
  } else if (completed && LastCommand == 1) {
    AnswerBoard('0');
  } else if (completed && LastCommand == 3) {
    NumErrorsRetries = 0;
    SonyPlay();
    if (DebugFlag) ConsolePrintf("  :\n");
    LastCommand = 0;
  } else if (SearchCharCOM1(SONY_NAK) || SearchCharCOM1(SONY_ERROR) || SearchCharCOM1(0x05) ||
             SearchCharCOM1(0x06)) {
    if (ResendRule()) AnswerBoard('N');
  }
  // A lone ACK, or a completion that nothing awaits: nothing to do.
}

void ActionLDP(void) {
  switch (LDPType) {
    case 1:
      PhilipsReply();
      break;
    case 2:
      PioneerReply();
      break;
    case 3:
      SonyReply();
      break;
    default:
      break;
  }
}
