// The dropped file by its content (content/dropped_source.h).
#include "content/dropped_source.h"

#include <vector>

#include "common/text_scan.h"

namespace amassor {

namespace {

// The end of `text`, at most `limit` bytes long, that begins between two characters.
std::string_view WholeCharactersAtTheEnd(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t start = text.size();
  bool found = false;
  const auto take = [&](std::string_view c) {
    const auto at = static_cast<std::size_t>(c.data() - text.data());
    if (!found && at >= text.size() - limit) {
      start = at;
      found = true;
    }
  };
  ForEachCharacter(text, take, take);
  return text.substr(start);
}

// One piece of a message: its own words, or a name from outside (already shown as text).
struct MessagePiece {
  std::string text;
  bool name = false;
};

// The pieces as one message of at most 255 bytes, the most a message holds: where they are
// longer, the longest name keeps its end (the file's own name, after its folders) behind "...",
// then the next, so the message's own words are always whole.
ShortString<255> FittedMessage(std::vector<MessagePiece> pieces) {
  constexpr std::size_t kLimit = 255;
  const auto total = [&pieces] {
    std::size_t n = 0;
    for (const MessagePiece& p : pieces) n += p.text.size();
    return n;
  };
  while (total() > kLimit) {
    MessagePiece* longest = nullptr;
    for (MessagePiece& p : pieces) {
      if (p.name && (longest == nullptr || p.text.size() > longest->text.size())) longest = &p;
    }
    if (longest == nullptr) break;
    const std::size_t over = total() - kLimit + 3;
    const std::size_t keep = longest->text.size() > over ? longest->text.size() - over : 0;
    longest->text = "..." + std::string(WholeCharactersAtTheEnd(longest->text, keep));
    longest->name = false;
  }
  std::string text;
  for (const MessagePiece& p : pieces) text += p.text;
  return ShortString<255>(text);
}

}  // namespace

DroppedSource::DroppedSource(File& file, std::string_view name, CopyProgress& progress)
    : file_(file), name_(name), progress_(progress) {}

void DroppedSource::SetFatal(ArchiveError error, const std::string& member) {
  const MessagePiece name{OutsideTextShown(name_), true};
  switch (error) {
    case ArchiveError::kNoMember:
      fatal_ = FittedMessage({{" "}, name, {" holds no PGN or text file; nothing was appended"}});
      break;
    case ArchiveError::kEncrypted:
      // An archive whose index is encrypted too (a 7z's header) names no member.
      fatal_ = member.empty()
                   ? FittedMessage({{" "}, name, {" is encrypted; nothing was appended"}})
                   : FittedMessage({{" "},
                                    {OutsideTextShown(member), true},
                                    {" in "},
                                    name,
                                    {" is encrypted; nothing was appended"}});
      break;
    case ArchiveError::kMultiVolume:
      fatal_ = FittedMessage(
          {{" "}, name, {" is one part of a multi-volume archive; nothing was appended"}});
      break;
    default:
      fatal_ = ShortString<255>("");
      break;
  }
}

DroppedSource::Verdict DroppedSource::Examine() {
  std::vector<unsigned char> first(kSniffSize);
  std::size_t got = 0;
  std::size_t have = 0;
  // A short read is not the end: the test sees as much of the first bytes as there are.
  do {
    code_ = file_.ReadAt(have, first.data() + have, first.size() - have, got);
    if (code_ != kIoOk) return Verdict::kReadFault;
    have += got;
  } while (got > 0 && have < first.size());
  kind_ = SniffContent(first.data(), have);
  if (kind_ == ContentKind::kBinary) return Verdict::kBinary;
  if (!IsArchive(kind_)) return Verdict::kCopy;
  archive_ = std::make_unique<ArchiveSource>(file_, kind_, progress_, name_);
  const ArchiveError error = archive_->Prepare();
  if (error == ArchiveError::kNone) return Verdict::kCopy;
  if (error == ArchiveError::kReadFault) {
    code_ = kIoReadFault;
    return Verdict::kReadFault;
  }
  SetFatal(error, archive_->member());
  return Verdict::kFatal;
}

std::string DroppedSource::insideLine() const {
  if (archive_ == nullptr) return std::string();
  return InsideLine(kind_, archive_->tar(), archive_->names(), kInsideLineWidth);
}

ShortString<255> DroppedSource::binaryQuestion() const {
  return FittedMessage({{" "},
                        {OutsideTextShown(name_), true},
                        {" does not look like a text file. Append it anyway? y/n > "}});
}

ShortString<255> DroppedSource::binaryRefusal() const {
  return FittedMessage({{" "},
                        {OutsideTextShown(name_), true},
                        {" does not look like a text file; nothing was appended"}});
}

CopyFailure DroppedSource::Copy(File& out, std::string_view prefix, CopyCounts& counts,
                                CopyProgress& progress, std::uint64_t inputLimit) {
  if (archive_ != nullptr) {
    const CopyFailure failure = CopyMembers(*archive_, out, prefix, counts, progress);
    const ArchiveError error = archive_->error();
    if (failure.failed() && failure.writeCode == kIoOk && error != ArchiveError::kNone &&
        error != ArchiveError::kReadFault) {
      SetFatal(error, archive_->member());
      fatalAfterCopy_ = true;
    }
    return failure;
  }
  if (kind_ == ContentKind::kUtf16Le || kind_ == ContentKind::kUtf16Be) {
    Utf16FileSource source(file_, kind_ == ContentKind::kUtf16Be, inputLimit);
    return CopyMembers(source, out, prefix, counts, progress);
  }
  return CopyLines(file_, out, prefix, counts, progress, inputLimit);
}

}  // namespace amassor
