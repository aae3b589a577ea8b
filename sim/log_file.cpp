/*
 * Writes wire-log text to its own file or a borrowed stream, and builds the header for either kind
 * of session. Write, Flush and Close report errors through Fail; once error_ is set, Write and
 * Flush return at once. Close clears file_, so closing again does nothing.
 */
#include "sim/log_file.h"

#include <cerrno>

#include "record/frame_settings.h"
#include "sim/device_session.h"
#include "sim/session.h"
#include "vantor_version.h"

namespace vantor::sim {

// Closing can still call the failure callback, so what that captured must outlive this object.
LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path, std::FILE* out) {
  path_ = path;
  if (path == "-") {
    file_ = out;
    owned_ = false;
    return true;
  }
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    // Set directly, not through Fail: the caller learns of it from the result, and the callback
    // stays silent.
    error_ = errno;
    return false;
  }
  owned_ = true;
  return true;
}

void LogFile::Write(const std::string& line) {
  if (!file_ || error_) return;
  // Cleared so that an old value is not taken for this failure; EIO stands in when the library
  // sets none.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) {
    Fail(errno ? errno : EIO);
    return;
  }
  // The clock is read every few lines: a burst of lines takes microseconds.
  if (!flush_every_line_ && ++unflushed_ % 8 != 0) return;
  auto now = std::chrono::steady_clock::now();
  if (!flush_every_line_ && now - last_flush_ < std::chrono::milliseconds(1)) return;
  last_flush_ = now;
  if (std::fflush(file_) != 0) Fail(errno ? errno : EIO);
}

void LogFile::Flush() {
  if (!file_ || error_) return;
  errno = 0;
  last_flush_ = std::chrono::steady_clock::now();
  if (std::fflush(file_) != 0) Fail(errno ? errno : EIO);
}

void LogFile::Close() {
  if (!file_) return;
  // A borrowed stream is flushed but left open for its owner.
  if (owned_) {
    errno = 0;
    if (std::fclose(file_) != 0 && !error_) Fail(errno ? errno : EIO);
  } else if (std::fflush(file_) != 0 && !error_) {
    Fail(errno ? errno : EIO);
  }
  file_ = nullptr;
}

void LogFile::Fail(int error) {
  // Set before the callback, so a Write made from it returns at once.
  error_ = error;
  if (on_failure_) on_failure_();
}

record::Header SessionHeader(Session& session) {
  record::Header h;
  h.program = "vantor-sim";
  h.version = kVantorVersion;
  h.keywords = session.config().keywords;
  std::string player = std::string("emulated ") + session.player().Name() + " player";
  // The rate is named only when it differs from the one in the bridge's keywords.
  if (session.player_rate() != session.setup().bit_rate) {
    player += " at " + record::FormatSettings(record::SettingsOf(Format8N1(session.player_rate())));
  }
  h.com1 = session.config().absent_com1 ? "absent" : player;
  h.com2 = session.config().absent_com2 ? "absent" : std::string("emulated board, ") + session.game().name;
  h.start = record::IsoTimeNow();
  return h;
}

record::Header DeviceSessionHeader(const DeviceSession& session) {
  record::Header h;
  h.program = "vantor-sim";
  h.version = kVantorVersion;
  h.keywords = session.config().keywords;
  if (const DeviceLink* link = session.player_link()) {
    h.com1 = std::string("emulated ") + session.player()->Name() + " player on " + link->name() + " at " +
             record::FormatSettings(record::SettingsOf(link->format()));
  } else {
    h.com1 = "the real player at the bridge";
  }
  if (const DeviceLink* link = session.board_link()) {
    h.com2 = std::string("emulated board, ") + session.game().name + ", on " + link->name();
  } else {
    h.com2 = "the real board at the bridge";
  }
  h.start = record::IsoTimeNow();
  // Set only for device sessions, which log from the peers' end of the cables.
  h.peer_side = true;
  return h;
}

}  // namespace vantor::sim
