// The drop log (drop/drop_log.h).
#include "drop/drop_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/text_scan.h"

namespace amassor {

namespace {

// Unsigned 64-bit, so the size limit built from it compares with File::Size's result without a
// sign mix.
constexpr std::uint64_t kMiB = 1024 * 1024;
// A log longer than this is not one of ours: it is taken for damaged.
constexpr std::uint64_t kMostLogBytes = 64 * kMiB;

// Decodes exactly `size` bytes from twice as many digits, high digit first: "7f" gives 7 * 16 + 15
// = 127. Capitals are refused. On false, `bytes` may already be partly overwritten, so callers
// drop the whole line.
bool FromHex(std::string_view text, unsigned char* bytes, std::size_t size) {
  if (text.size() != 2 * size) return false;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < size; ++i) {
    const int hi = digit(text[2 * i]);
    const int lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the very end of it.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives -400 / 400 = -1, where plain division would give
  // era 0 and a negative year within it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, 0 for 1 March. For 1 January, m + 9 = 10 and (1530 + 2) / 5 =
  // 306, plus 1 - 1, gives 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01. For 1970-01-01
  // itself: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string UtcShown(std::int64_t utc) {
  // Rounds down before 1970 as well, so that `secs` stays within 0 to 86399: -1 gives day -1 and
  // second 86399, shown as 1969-12-31 23:59:59.
  std::int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
  const std::int64_t secs = utc - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. For doe 135080: 135080 - 92 + 3 - 0 = 134991,
  // and that over 365 is year 369 of the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0. Day 306 gives 1532 / 153 = 10, which the lines below turn into
  // day 1 of month 1; the year then gains 1, since January belongs to the March-based year before.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  char text[48];
  // A four-digit year makes exactly 23 characters, the length ParseUtc and ParseLine count on;
  // change the layout in all three together.
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d:%02d UTC",
                static_cast<long long>(y), m, d, static_cast<int>(secs / 3600),
                static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return text;
}

bool ParseUtc(std::string_view text, std::int64_t& utc) {
  // "YYYY-MM-DD HH:MM:SS UTC"
  if (text.size() != 23 || text.substr(19) != " UTC") return false;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // sscanf needs a terminating null, which a view into the middle of the log does not have.
  const std::string copy(text);
  char tail = 0;
  // The final %c takes the C of UTC, so a count of 7 shows that every separator up to there
  // matched too. Second 60 is let through for a leap second and counts as the first second of the
  // next minute.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d UT%c", &y, &mo, &d, &h, &mi, &s,
                  &tail) != 7 ||
      mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
    return false;
  }
  utc = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
        h * 3600 + mi * 60 + s;
  return true;
}

// The name with every control character and every byte of no valid UTF-8 sequence as \xNN,
// so the log stays UTF-8 text of one line per drop.
std::string Escaped(std::string_view name) {
  std::string out;
  const auto escape = [&](std::string_view bytes) {
    for (const char c : bytes) {
      char text[8];
      // Without the cast a byte such as 0xE9 could be a negative char, and would print as FFFFFFE9
      // instead of E9.
      std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(c));
      out += text;
    }
  };
  ForEachCharacter(
      name,
      [&](std::string_view c) {
        // A lone byte from 0x80 up is never a whole UTF-8 character, so it is escaped here as
        // well.
        if (c.size() == 1 && static_cast<unsigned char>(c[0]) >= 0x80) {
          escape(c);
        } else {
          out.append(c);
        }
      },
      escape);
  return out;
}

// ParseLine takes the fields in this very order and with these keys, so the two must change
// together. The name goes last because it may hold spaces: whatever follows " name=" belongs to
// it.
std::string LineOf(const LoggedDrop& drop, bool takenBack) {
  std::string line = UtcShown(drop.utc);
  line += takenBack ? " undo" : " drop";
  line += " at=" + std::to_string(drop.at);
  line += " bytes=" + std::to_string(drop.bytes);
  line += " games=" + std::to_string(drop.games);
  line += " lines=" + std::to_string(drop.lines);
  line += " size=" + std::to_string(drop.fingerprint.size);
  line += " fingerprint=" + HexDigits(drop.fingerprint.hash.data(), drop.fingerprint.hashBytes());
  unsigned char content[8];
  // Highest byte first, whatever the machine's byte order; ParseLine shifts the bytes back in the
  // same order.
  for (int i = 0; i < 8; ++i) content[i] = static_cast<unsigned char>(drop.content >> (56 - 8 * i));
  line += " hash=" + HexDigits(content, 8);
  unsigned char key[8];
  for (int i = 0; i < 8; ++i) key[i] = static_cast<unsigned char>(drop.collection >> (56 - 8 * i));
  line += " file=" + HexDigits(key, 8);
  line += " name=" + Escaped(drop.name);
  line += '\n';
  return line;
}

// Takes "key=<digits>" off the front of `rest`.
bool TakeNumber(std::string_view& rest, std::string_view key, std::uint64_t& value) {
  // The 2 counts the leading space and the '='. A `rest` that is too short yields a shorter piece,
  // which simply does not match.
  if (rest.substr(0, key.size() + 2) != " " + std::string(key) + "=") return false;
  rest.remove_prefix(key.size() + 2);
  std::size_t n = 0;
  value = 0;
  // Twenty digits are the length of the largest 64-bit number. A further digit stays in `rest`,
  // where the next field's key then fails to match and the line is refused.
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9' && n < 20) {
    value = value * 10 + static_cast<std::uint64_t>(rest[n] - '0');
    ++n;
  }
  if (n == 0) return false;
  rest.remove_prefix(n);
  return true;
}

bool TakeHex(std::string_view& rest, std::string_view key, unsigned char* bytes, std::size_t size) {
  if (rest.substr(0, key.size() + 2) != " " + std::string(key) + "=") return false;
  rest.remove_prefix(key.size() + 2);
  // Near the end of a line substr gives fewer digits than asked, and FromHex refuses them by their
  // count.
  if (!FromHex(rest.substr(0, 2 * size), bytes, size)) return false;
  rest.remove_prefix(2 * size);
  return true;
}

// The fingerprint's hash, whose length tells its kind: 32 hex digits the current one, 64 the
// first (a line written before the current hashes).
bool TakeFingerprint(std::string_view& rest, DropFingerprint& fingerprint) {
  constexpr std::string_view kKey = " fingerprint=";
  if (rest.substr(0, kKey.size()) != kKey) return false;
  const std::size_t digits = rest.substr(kKey.size()).find(' ');
  // The kind must be set before hashBytes() is asked below, as it decides how many digits are
  // taken. Any other length counts as current: too few digits fail in TakeHex, and surplus ones
  // make the " hash=" that must follow fail.
  fingerprint.kind = digits == 2 * kHashBytes ? HashKind::first : HashKind::current;
  return TakeHex(rest, "fingerprint", fingerprint.hash.data(), fingerprint.hashBytes());
}

bool ParseLine(std::string_view line, LoggedDrop& drop, bool& takenBack) {
  // 28 is the 23 characters of the time and the 5 of " drop" or " undo".
  if (line.size() < 28 || !ParseUtc(line.substr(0, 23), drop.utc)) return false;
  std::string_view rest = line.substr(23);
  if (rest.substr(0, 5) == " drop") {
    takenBack = false;
  } else if (rest.substr(0, 5) == " undo") {
    takenBack = true;
  } else {
    return false;
  }
  rest.remove_prefix(5);
  unsigned char content[8];
  unsigned char key[8];
  if (!TakeNumber(rest, "at", drop.at) || !TakeNumber(rest, "bytes", drop.bytes) ||
      !TakeNumber(rest, "games", drop.games) || !TakeNumber(rest, "lines", drop.lines) ||
      !TakeNumber(rest, "size", drop.fingerprint.size) ||
      !TakeFingerprint(rest, drop.fingerprint) ||
      !TakeHex(rest, "hash", content, 8) || !TakeHex(rest, "file", key, 8) ||
      rest.substr(0, 6) != " name=") {
    return false;
  }
  drop.content = 0;
  for (const unsigned char b : content) drop.content = (drop.content << 8) | b;
  drop.collection = 0;
  for (const unsigned char b : key) drop.collection = (drop.collection << 8) | b;
  // The name stays as the log spells it, with its \xNN escapes not turned back.
  drop.name = std::string(rest.substr(6));
  return true;
}

// A foreign log is left alone by reader and writer. An unreadable one reads as empty, and LogDrop
// moves it aside; a missing one reads as empty, and LogDrop creates it.
enum class LogState { missing, own, foreign, unreadable };

// The log's bytes when it is this user's.
LogState ReadOwnLog(const std::string& name, std::string& text) {
  File file;
  const IoResult opened = File::OpenOwnRegular(name, file);
  if (opened == kIoFileNotFound || opened == kIoPathNotFound) return LogState::missing;
  // Refused for its mode alone (made unreadable, say), it is still this user's.
  if (opened != kIoOk) return File::IsOwnRegular(name) ? LogState::unreadable : LogState::foreign;
  std::uint64_t size = 0;
  // The size is checked before the buffer is made, so a huge file costs no memory.
  if (file.Size(size) != kIoOk || size > kMostLogBytes) return LogState::unreadable;
  text.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t got = 0;
    // A read may bring less than asked, hence the loop. Zero bytes before the end means the file
    // shrank meanwhile, and without that test the loop would never finish.
    if (file.ReadAt(done, text.data() + done, text.size() - done, got) != kIoOk || got == 0) {
      return LogState::unreadable;
    }
    done += got;
  }
  return LogState::own;
}

// Parses a log's text; false when a line cannot be read.
bool ParseLog(std::string_view text, std::vector<LoggedDrop>& drops) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // a line cut short
    std::string_view line = text.substr(0, end);
    // Tolerates line ends of CR LF, as a text editor may leave them.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.remove_prefix(end + 1);
    LoggedDrop drop;
    bool takenBack = false;
    if (!ParseLine(line, drop, takenBack)) return false;
    if (!takenBack) {
      drops.push_back(std::move(drop));
      continue;
    }
    // A take-back removes the newest drop it names.
    for (auto it = drops.rbegin(); it != drops.rend(); ++it) {
      // A take-back that matches no drop is passed over and does not make the log damaged.
      if (it->at == drop.at && it->bytes == drop.bytes && it->content == drop.content) {
        // A reverse iterator's base() lies one element behind it, so the next one's base() is the
        // element itself. The erase invalidates `it`, so the loop has to end here.
        drops.erase(std::next(it).base());
        break;
      }
    }
  }
  return true;
}

}  // namespace

std::string DropLogName(std::string_view collection) { return std::string(collection) + ".log"; }

DropLogContents ReadDropLog(std::string_view collection) {
  DropLogContents contents;
  std::string text;
  switch (ReadOwnLog(DropLogName(collection), text)) {
    case LogState::foreign:
      contents.usable = false;
      return contents;
    case LogState::own:
      if (!ParseLog(text, contents.drops)) {
        // ParseLog leaves the drops it read before the bad line; none of them is to be relied on.
        contents.drops.clear();
        contents.damaged = true;
      }
      return contents;
    default:
      return contents;
  }
}

std::uint64_t CollectionKey(File& collection) {
  FileIdentity identity;
  FileOrigin origin;
  if (collection.Identity(identity) != kIoOk || collection.Origin(origin) != kIoOk) return 0;
  // All parts are 64-bit, so no padding gets into the hash. The last one keeps "not known" apart
  // from a known zero: birth known is bit 0, generation bit 1, both make 3. Another order or set
  // of parts would change the key, and drops already logged would no longer be found.
  const std::uint64_t parts[] = {identity.device, identity.file, origin.birth, origin.generation,
                                 static_cast<std::uint64_t>(origin.birthKnown) |
                                     (static_cast<std::uint64_t>(origin.generationKnown) << 1)};
  ContentHash hash;
  hash.Update(parts, sizeof parts);
  return hash.Value();
}

namespace {

// Whether the collection, `length` bytes long, can still hold the drop.
bool StillHeld(const LoggedDrop& drop, std::uint64_t length) {
  // Subtracting instead of adding at + bytes avoids an overflow from odd log values, and the first
  // test keeps the subtraction from wrapping. With at 100 and bytes 50, a length of 150 holds the
  // drop; 149 does not, as 50 > 49.
  return drop.at <= length && drop.bytes <= length - drop.at;
}

}  // namespace

bool MayHoldDrop(const DropLogContents& log, HashKind kind, std::uint64_t size, std::uint64_t key,
                 std::uint64_t length) {
  // 0 stands for a file that could not be told apart, so two different collections could share it;
  // it never matches, even a logged 0.
  if (key == 0) return false;
  return std::any_of(log.drops.begin(), log.drops.end(), [&](const LoggedDrop& drop) {
    return drop.fingerprint.kind == kind && drop.fingerprint.size == size &&
           drop.collection == key && StillHeld(drop, length);
  });
}

// The pointer leads into `log.drops`: it is good only while that log lives and its vector is
// unchanged.
const LoggedDrop* FindDrop(const DropLogContents& log, const DropFingerprint& fingerprint,
                           std::uint64_t key, std::uint64_t length) {
  if (key == 0) return nullptr;
  for (auto it = log.drops.rbegin(); it != log.drops.rend(); ++it) {
    if (it->fingerprint == fingerprint && it->collection == key && StillHeld(*it, length)) {
      return &*it;
    }
  }
  return nullptr;
}

void LogDrop(std::string_view collection, const LoggedDrop& drop, bool takenBack) {
  const std::string name = DropLogName(collection);
  std::string text;
  LogState state = ReadOwnLog(name, text);
  if (state == LogState::foreign) return;
  std::vector<LoggedDrop> ignored;
  // The parse serves only to learn whether each line can be read; the drops themselves are not
  // used.
  if (state == LogState::unreadable || (state == LogState::own && !ParseLog(text, ignored))) {
    // Kept for whoever wants to read it (or to mend it first); the log goes on anew.
    if (RenameReplace(name, name + ".bad") != kIoOk) return;
    state = LogState::missing;
  }
  File file;
  if (state == LogState::missing) {
    const IoResult created = File::CreateNewReadWrite(name, file);
    // Another run made it meanwhile: its line stays, this one follows it.
    if (created == kIoFileExists) state = LogState::own;
    if (created != kIoOk && created != kIoFileExists) return;
  }
  // Not open yet when the log was there already or another run has just made it.
  if (!file.isOpen() && File::OpenOwnRegularReadWrite(name, file) != kIoOk) return;
  // Two runs ending at once write one after the other.
  if (file.Lock() != kIoOk) return;
  // One write of the whole line at the end: a kill leaves the line whole or not there.
  const std::string line = LineOf(drop, takenBack);
  // The end is looked up only under the lock; found earlier, it could lie before a line another
  // run has added since, and this write would go over it.
  std::uint64_t end = 0;
  if (file.SeekEnd(end) == kIoOk) (void)file.Write(line.data(), line.size());
  (void)file.Close();
}

void EraseDropLog(std::string_view collection) {
  const std::string name = DropLogName(collection);
  // The name alone does not make it this user's log; anything else under it stays.
  if (!File::IsOwnRegular(name)) return;
  (void)EraseFile(name);
}

std::string LocalTimeShown(std::int64_t utc) {
  const std::time_t time = static_cast<std::time_t>(utc);
  const std::tm* local = std::localtime(&time);
  // Without a local time the UTC one is shown, cut to its first 16 characters, "YYYY-MM-DD HH:MM",
  // so the shape stays the same.
  if (local == nullptr) return UtcShown(utc).substr(0, 16);
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local) == 0) return "";
  return text;
}

std::int64_t UtcNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace amassor
