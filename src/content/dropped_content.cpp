// The dropped file by its content (content/dropped_content.h).
#include "content/dropped_content.h"

#include <vector>

#include "common/fitted_message.h"
#include "common/text_scan.h"
#include "content/archive_failure.h"
#include "content/utf16_file_source.h"

namespace amassor {

namespace {

// The most of libarchive's reason a refusal shows.
constexpr std::size_t kReasonLimit = 100;

}  // namespace

// Reads nothing yet: Examine does the first reading and sets kind_ and archive_, on which the line
// methods, MemberName and Copy depend.
DroppedContent::DroppedContent(File& file, std::string_view name, CopyProgress& progress)
    : file_(file), name_(name), progress_(progress) {}

// Turns an error into the refusal kept in fatal_. Examine calls it for a failed Prepare and Copy
// for a failure met while members are read, so the member and reason come from archive_ in both
// cases.
void DroppedContent::SetFatal(ArchiveError error, const std::string& member,
                              const std::string& reason) {
  const MessagePiece name{NameAsShown(name_), true};
  switch (error) {
    case ArchiveError::kNoMember:
      fatal_ = FittedMessage({{" "}, name, {" holds no PGN or text file; nothing was appended"}});
      break;
    case ArchiveError::kEncrypted:
      // An archive whose index is encrypted too (a 7z's header) names no member.
      fatal_ = member.empty()
                   ? FittedMessage({{" "}, name, {" is encrypted; nothing was appended"}})
                   : FittedMessage({{" "},
                                    {NameAsShown(member), true},
                                    {" in "},
                                    name,
                                    {" is encrypted; nothing was appended"}});
      break;
    case ArchiveError::kMultiVolume:
      fatal_ = FittedMessage(
          {{" "}, name, {" is one part of a multi-volume archive; nothing was appended"}});
      break;
    case ArchiveError::kDamaged:
      // The reason need not be libarchive's: FirstOfStream, for one, puts in its own words when no
      // filter takes the stream.
      fatal_ = FittedMessage({{" "},
                              name,
                              {" is damaged or incomplete ("},
                              {ReasonShown(reason.c_str(), kReasonLimit)},
                              {"); nothing was appended"}});
      break;
    case ArchiveError::kMethod:
      fatal_ = FittedMessage({{" "},
                              name,
                              {" uses a compression method Amassor cannot read ("},
                              {ReasonShown(reason.c_str(), kReasonLimit)},
                              {"); nothing was appended"}});
      break;
    case ArchiveError::kWindow:
      fatal_ = FittedMessage(
          {{" "}, name, {" needs more than 128 MiB of memory to unpack; nothing was appended"}});
      break;
    case ArchiveError::kNoMemory:
      fatal_ = FittedMessage(
          {{" "},
           name,
           {" needs more memory than Amassor allows to read it; nothing was appended"}});
      break;
    // Left for kNone and kReadFault, which both callers sort out before they call.
    default:
      fatal_ = ShortString<255>("");
      break;
  }
}

// Must come before Copy. archive_ stays null for text and binaries alike, and the later methods
// take that null to mean a file without members.
DroppedContent::Verdict DroppedContent::Examine() {
  std::vector<unsigned char> first(kSniffSize);
  std::size_t got = 0;
  std::size_t have = 0;
  // A short read is not the end: the test sees as much of the first bytes as there are.
  do {
    // A file of 10 bytes takes two rounds, the second getting 0; a longer one stops once 65,536
    // bytes are held. Stopping at a short read could miss a signature far in, such as ISO 9660's
    // at 0x8001.
    code_ = file_.ReadAt(have, first.data() + have, first.size() - have, got);
    if (code_ != kIoOk) return Verdict::kReadFault;
    have += got;
  } while (got > 0 && have < first.size());
  // Only `have` bytes are judged: the buffer's zero-filled rest would count as NULs and make a
  // short text a binary. An empty file comes out as kPlain.
  kind_ = SniffContent(first.data(), have);
  if (kind_ == ContentKind::kBinary) return Verdict::kBinary;
  if (kind_ == ContentKind::kUnread) {
    // A format known by its signature but not read: said so in place of the binary question.
    fatal_ = FittedMessage({{" "},
                            {NameAsShown(name_), true},
                            {" is a "},
                            {UnreadFormatName(first.data(), have)},
                            {" file, which Amassor cannot read; nothing was appended"}});
    return Verdict::kFatal;
  }
  if (!IsArchive(kind_)) return Verdict::kCopy;
  // Kept in the object even when Prepare fails, since the refusal needs its member and reason; on
  // success Copy reads the members that Prepare chose here.
  archive_ = std::make_unique<ArchiveSource>(file_, kind_, progress_, name_);
  const ArchiveError error = archive_->Prepare();
  if (error == ArchiveError::kNone) return Verdict::kCopy;
  if (error == ArchiveError::kReadFault) {
    // code_ still holds kIoOk from the loop above, as the sniffed bytes were read without fault.
    code_ = kIoReadFault;
    return Verdict::kReadFault;
  }
  SetFatal(error, archive_->member(), archive_->reason());
  return Verdict::kFatal;
}

// An archive object that is not listed holds a single compressed file, so its line is made from
// the kind instead of member names.
std::string DroppedContent::insideLine() const {
  if (archive_ == nullptr) return std::string();
  if (!archive_->listed()) return StreamInsideLine(kind_);
  return InsideLine(archive_->names(), kInsideLineWidth);
}

// `member` counts the chosen members from 0, not all the archive's files. With two names, 1 gives
// the second and 2 falls back to the dropped file's name.
std::string DroppedContent::MemberName(std::size_t member) const {
  if (archive_ == nullptr || !archive_->listed()) return name_;
  const std::vector<std::string>& names = archive_->names();
  return member < names.size() ? names[member] : name_;
}

std::string DroppedContent::leftOutLine() const {
  if (archive_ == nullptr) return std::string();
  return LeftOutLine(archive_->leftOut(), kInsideLineWidth);
}

ShortString<255> DroppedContent::binaryQuestion() const {
  return FittedMessage({{" "},
                        {NameAsShown(name_), true},
                        {" does not look like a text file. Append it anyway? y/n > "}});
}

ShortString<255> DroppedContent::binaryRefusal() const {
  return FittedMessage({{" "},
                        {NameAsShown(name_), true},
                        {" does not look like a text file; nothing was appended"}});
}

// `inputLimit` and `tap` act only on files read directly; an archive's members are copied without
// them.
CopyFailure DroppedContent::Copy(File& out, std::string_view prefix, CopyCounts& counts,
                                 CopyProgress& progress, std::uint64_t inputLimit, InputTap* tap) {
  if (archive_ != nullptr) {
    const CopyFailure failure = CopyMembers(*archive_, out, prefix, counts, progress);
    const ArchiveError error = archive_->error();
    // ReadMember returns kIoReadFault for damage or encryption as well as for most plain read
    // faults, so error() has to tell them apart. A failed write keeps its own code, and a plain
    // read fault stays an ordinary failure with no refusal text.
    if (failure.failed() && failure.writeCode == kIoOk && error != ArchiveError::kNone &&
        error != ArchiveError::kReadFault) {
      SetFatal(error, archive_->member(), archive_->reason());
      fatalAfterCopy_ = true;
    }
    return failure;
  }
  if (kind_ == ContentKind::kUtf16Le || kind_ == ContentKind::kUtf16Be) {
    Utf16FileSource source(file_, kind_ == ContentKind::kUtf16Be, inputLimit, tap);
    return CopyMembers(source, out, prefix, counts, progress);
  }
  // Plain text, and also a kBinary file if it is copied after all: its bytes go through with no
  // conversion.
  return CopyLines(file_, out, prefix, counts, progress, inputLimit, tap);
}

}  // namespace amassor
