#include "web/log_tail.h"

#include <algorithm>

namespace vantor::web {

namespace {

constexpr size_t kKeptBytes = 64;  // of the last line read, compared when reading on

}  // namespace

bool LogTail::Refresh(const FileReader& reader, const std::string& path, std::string* error) {
  if (!current_) return ReadAgain(reader, path, error);
  FileText file;
  uint64_t back = last_.size();
  if (!reader(path, offset_ - back, 0, limits_.tail, &file, error)) {
    current_ = false;
    return false;
  }
  bool same = file.identity == identity_ && file.size >= offset_ && !file.cut && file.text.size() >= back &&
              file.text.compare(0, back, last_) == 0;
  if (!same) return ReadAgain(reader, path, error);
  std::string_view added(file.text);
  added.remove_prefix(back);
  size_t end = added.rfind('\n');
  if (end == std::string_view::npos) return true;
  added = added.substr(0, end + 1);
  if (!Append(added, path)) return ReadAgain(reader, path, error);  // which says what is wrong, and where
  offset_ += added.size();
  Consumed(added);
  return true;
}

bool LogTail::ReadAgain(const FileReader& reader, const std::string& path, std::string* error) {
  current_ = false;
  log_ = record::WireLog();
  FileText file;
  if (!reader(path, 0, limits_.head, limits_.tail, &file, error)) return false;
  std::string text;
  if (file.cut) {
    // The head up to its last whole header line, the tail from its first whole line.
    const std::string& all = file.text;
    size_t at = 0, end = all.find('\n');
    while (end != std::string::npos && end < limits_.head && all[at] == '#') {
      at = end + 1;
      end = all.find('\n', at);
    }
    text = all.substr(0, at);
    size_t first = all.find('\n', limits_.head);
    if (first != std::string::npos) text += all.substr(first + 1);
  } else {
    text = std::move(file.text);
  }
  // Whole lines only; the file goes on from the end of the last one.
  size_t whole = text.rfind('\n');
  whole = whole == std::string::npos ? 0 : whole + 1;
  uint64_t partial = text.size() - whole;
  text.resize(whole);
  if (!record::ReadWireLog(text, path, &log_, error)) {
    log_ = record::WireLog();
    return false;
  }
  identity_ = file.identity;
  offset_ = file.size - std::min<uint64_t>(partial, file.size);
  lines_ = 0;
  last_.clear();
  Consumed(text);
  Trim(0);
  current_ = true;
  return true;
}

// The lines appended, parsed as a log of their own and added to the one
// kept; a new header begins a new session, which then alone counts.
bool LogTail::Append(std::string_view lines, const std::string& path) {
  record::WireLog more;
  std::string ignored;
  if (!record::ReadWireLog(lines, path, &more, &ignored)) return false;
  for (record::Event& e : more.events) e.line += lines_;
  if (more.header_line[0]) {
    for (int& line : more.header_line) {
      if (line) line += lines_;
    }
    log_ = std::move(more);
    Trim(0);
    return true;
  }
  record::Micros last = log_.events.empty() ? 0 : log_.events.back().time;
  for (const record::Event& e : more.events) {
    if (e.kind != record::Event::Kind::kSettings) {
      if (e.time < last) return false;
      break;
    }
  }
  for (record::Event& e : more.events) {
    // A settings line takes the time of the line before it, which was read before.
    if (e.kind == record::Event::Kind::kSettings) e.time = std::max(e.time, last);
    log_.events.push_back(std::move(e));
  }
  if (more.key) log_.key = more.key;
  if (more.exit_status) log_.exit_status = more.exit_status;
  log_.dropped += more.dropped;
  // The oldest go in batches, so that each line read costs little.
  Trim(limits_.events / 8);
  return true;
}

void LogTail::Trim(size_t slack) {
  if (log_.events.size() > limits_.events + slack) {
    log_.events.erase(log_.events.begin(), log_.events.end() - static_cast<long>(limits_.events));
  }
}

void LogTail::Consumed(std::string_view lines) {
  lines_ += static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  last_ += lines.substr(lines.size() > kKeptBytes ? lines.size() - kKeptBytes : 0);
  if (last_.size() > kKeptBytes) last_.erase(0, last_.size() - kKeptBytes);
  if (last_.size() > offset_) last_.erase(0, last_.size() - offset_);
}

}  // namespace vantor::web
