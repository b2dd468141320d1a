// The append proper, once the files are open: its steps, each written once.
#include "drop/append.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/text_scan.h"
#include "console/program_end.h"
#include "dialogue/named_file.h"
#include "fatal/fatal_error.h"

namespace amassor {

namespace {

// Tells, before the end that follows, how an append that failed or was stopped left the
// destination, given whether putting it back worked: one line, so that the user knows whether
// the collection is whole.
void ReportUndo(Console& console, std::string_view name, bool restored) {
  // A closed window (a close signal) is raised again at the end of every write statement: the
  // message still follows its line end, and the end already under way goes on after it.
  try {
    console.WriteLn();
  } catch (const ProgramEnd&) {
  }
  if (restored) {
    console.Write(" Nothing was appended: ", NameText(name), " is as it was.");
  } else {
    console.Write(" The append to ", NameText(name),
                  " could not be undone; it may end with part of the dropped file.");
  }
}

// Finds the end-of-file mark: the first 0x1A among the destination's last 128 bytes, keeping
// what the cut will remove.
IoResult FindEndMark(File& destination, EndBeforeAppend& kept) {
  std::uint64_t length = 0;
  IoResult code = destination.SeekEnd(length);
  if (code != kIoOk) return code;
  const std::size_t tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(length, 128));
  unsigned char tail[128];
  std::size_t got = 0;
  code = destination.ReadAt(length - tailLength, tail, tailLength, got);
  if (code != kIoOk) return code;
  kept.keptLength = length;
  const void* mark = std::memchr(tail, 0x1A, got);
  if (mark == nullptr) return kIoOk;
  const auto at = static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - tail);
  kept.cutLength = got - at;
  std::memcpy(kept.cut, tail + at, kept.cutLength);
  kept.keptLength = length - tailLength + at;
  return kIoOk;
}

// A failed close has released the handle all the same: the destination is opened again and
// put back, but only while it is still this run's file with exactly this run's append in it.
// False when it could not be put back.
bool RestoreAfterFailedClose(std::string_view name, const EndBeforeAppend& kept,
                             std::uint64_t appendedLength) {
  File again;
  if (File::OpenReadWrite(name, again) != kIoOk) return false;
  (void)again.Lock();  // waits while another run holds it; without locks it goes on
  FileIdentity identity;
  std::uint64_t length = 0;
  bool restored = again.Identity(identity) == kIoOk && identity == kept.identity &&
                  again.SeekEnd(length) == kIoOk && length == appendedLength &&
                  PutBack(again, kept) == kIoOk;
  restored = again.Close() == kIoOk && restored;
  return restored;
}

// The caller's progress, and before each write of the destination the record's update. The
// bytes written so far are started on their way to the disk meanwhile, so that the sync at the
// end waits for the last of them only. Without a record the writes' checksums are combined
// into `writtenSum` instead, as a record combines them, so the drop can be taken back.
class RecordedProgress final : public CopyProgress {
 public:
  RecordedProgress(CopyProgress& progress, UndoRecordFile& record, File& destination,
                   std::uint64_t& writtenSum)
      : progress_(progress), record_(record), destination_(destination), writtenSum_(writtenSum) {}
  void Thousand() override { progress_.Thousand(); }
  void Check() override { progress_.Check(); }
  bool EndPending() override { return progress_.EndPending(); }
  IoResult BeforeWrite(std::uint64_t before, std::uint64_t after, const void* data,
                       std::size_t size) override {
    if (!begun_ || started_ < before) {
      if (begun_) destination_.StartWriteBack(started_, before - started_);
      started_ = before;
      begun_ = true;
    }
    if (!record_.active()) writtenSum_ = AddToWrittenSum(writtenSum_, before, after, data);
    return record_.BeforeWrite(before, after, data, size);
  }

 private:
  CopyProgress& progress_;
  UndoRecordFile& record_;
  File& destination_;
  std::uint64_t& writtenSum_;
  bool begun_ = false;         // a write was made
  std::uint64_t started_ = 0;  // where the bytes written and not yet started begin
};

}  // namespace

Appender::Appender(Console& console, Clock& clock, const RunState& state, std::string_view dropped,
                   std::string_view destination)
    : DestinationOpener(console, clock, state, dropped, destination) {}

DroppedContent::Verdict Appender::Examine(CopyProgress& progress) {
  DroppedContent::Verdict verdict = DroppedContent::Verdict::kReadFault;
  try {
    content_ = std::make_unique<DroppedContent>(source_, dropped_, progress);
    verdict = content_->Examine();
  } catch (const std::bad_alloc&) {
    // The system's memory ran out: a failed read like any other.
    CloseAndCheck(kSiteReadDropped, kIoReadFault);
  }
  if (verdict == DroppedContent::Verdict::kReadFault) {
    RemoveCreated();
    CloseAndCheck(kSiteReadDropped, content_->code());
  }
  if (verdict == DroppedContent::Verdict::kFatal) RefuseContent(content_->fatalMessage());
  return verdict;
}

void Appender::RefuseContent(const ShortString<255>& message) {
  (void)destination_.Close();
  (void)source_.Close();
  RemoveCreated();
  FatalError(console_, message);
}

const LoggedDrop* Appender::EarlierDrop() {
  return logEntry_.Earlier(source_, name_, openedKey_, openedLength_);
}

bool Appender::SameWholeFile(const LoggedDrop& earlier) {
  return logEntry_.SameWholeFile(source_, earlier);
}

void Appender::CloseUnchanged() {
  (void)destination_.Close();
  (void)source_.Close();
  RemoveCreated();
}

void Appender::Begin() {
  // Only now that the append goes ahead: a declined run leaves the destination as it was, its
  // end mark included. The undo record is written before the first change.
  const IoResult found = FindEndMark(destination_, kept_);
  if (found != kIoOk) Refuse(found);
  // The copy reads no further than the dropped file's size now, record or not: a file still
  // being written (another drop's output included) is copied to this size.
  // A file that reports no size (the kernel's files under /proc) is copied to its end.
  if (source_.Size(sourceSize_) != kIoOk || sourceSize_ == 0) sourceSize_ = kNoReadLimit;
  // Where the record cannot be made the run goes on without one, as in a folder it may not
  // write to.
  if (!recordName_.empty() && destination_.Origin(kept_.origin) == kIoOk &&
      ChecksumKeptEnd(destination_, kept_) == kIoOk) {
    (void)record_.Create(recordName_, kept_, key_);
  }
  if (kept_.cutLength == 0) return;
  IoResult code = destination_.Truncate(kept_.keptLength);
  std::uint64_t end = 0;
  if (code == kIoOk) code = destination_.SeekEnd(end);
  if (code != kIoOk) {
    ReportUndo(console_, name_, RollBack());
    CloseAndCheck(site_, code);
  }
}

CopyCounts Appender::Copy(CopyProgress& progress) {
  // The separator line goes out with the copy, so a declined run never writes it.
  CopyCounts counts;
  counts.lines = 1;
  CopyFailure failure;
  // What the log keeps of the dropped file is taken from the bytes the copy reads.
  DroppedFileHashes hashes(sourceSize_);
  InputTap* const tap = logEntry_.WantsHashesFromCopy(sourceSize_) ? &hashes : nullptr;
  try {
    RecordedProgress recorded(progress, record_, destination_, writtenSum_);
    failure = content_ != nullptr
                  ? content_->Copy(destination_, "\r\n", counts, recorded, sourceSize_, tap)
                  : CopyLines(source_, destination_, "\r\n", counts, recorded, sourceSize_, tap);
    if (!failure.failed()) {
      // Ctrl+C or a closed window since the last dot is acted on before the append is kept.
      console_.Flush();
      failure.writeCode = destination_.SeekEnd(appendedLength_);
    }
  } catch (const std::bad_alloc&) {
    // The system's memory ran out: a failed read, rolled back as any other.
    failure.readCode = kIoReadFault;
  } catch (const ProgramEnd&) {
    const bool restored = RollBack();
    try {
      ReportUndo(console_, name_, restored);
    } catch (const ProgramEnd&) {
      // The window closed meanwhile: the end already under way stays the end.
    }
    throw;
  }
  if (failure.failed() && content_ != nullptr && content_->fatalAfterCopy()) {
    // Found only while reading (a member damaged past its first bytes): what was appended goes
    // first, the line that says so, then the terminating error that says why.
    ReportUndo(console_, name_, RollBack());
    RefuseContent(content_->fatalMessage());
  }
  if (failure.failed()) {
    ReportUndo(console_, name_, RollBack());
    CloseAndCheck(kSiteWriteDestination, failure.writeCode);
    CheckIO(kSiteReadDropped, failure.readCode);
  }
  if (tap != nullptr) logEntry_.TakeFromCopy(hashes);
  return counts;
}

void Appender::Commit(const CopyCounts& counts) {
  // Something that takes no lock may have erased or moved the file meanwhile: the append then
  // went to a file that the name no longer names, and is not reported as done.
  const IoResult named = CheckStillNamed(name_, destination_);
  if (named != kIoOk) {
    // The name no longer shows the file: only an undo that failed is worth a line of its own.
    if (!RollBack()) ReportUndo(console_, name_, false);
    CloseAndCheck(kSiteCloseDestination, named == kIoFileNotFound ? kIoOk : named);
    FatalError(console_, ShortString<255>(NameAsShown(name_) +
                                          " was moved or deleted during the drop; nothing was "
                                          "appended to it"));
  }
  // The appended bytes are on the disk before the record goes: a power cut never leaves part
  // of the append with no record to undo it.
  const IoResult synced = destination_.SyncData();
  if (synced != kIoOk) {
    ReportUndo(console_, name_, RollBack());
    CloseAndCheck(kSiteWriteDestination, synced);
  }
  // What a take-back of this drop knows the collection and the appended bytes by.
  if (record_.active()) writtenSum_ = record_.WrittenSum();
  (void)destination_.Origin(appended_.origin);
  // The record goes after the last byte and before the close, which gives the lock away. A
  // record that stayed would undo this append at the next run: the run undoes it itself then.
  const bool hadRecord = record_.active();
  if (hadRecord) {
    const IoResult erased = record_.Remove();
    if (erased != kIoOk) {
      ReportUndo(console_, name_, PutBack(destination_, kept_) == kIoOk);
      CloseAndCheck(kSiteUndoRecord, erased);
    }
  }
  // The removal (and the name of a destination this run made) is on the disk before the
  // summary says the games were appended: a record that came back after a power cut would
  // take them out again. One sync of the folder holds both.
  if (hadRecord || created_) {
    const IoResult settled = SyncFolderOf(hadRecord ? recordName_ : name_);
    if (settled != kIoOk) {
      ReportUndo(console_, name_, RollBack());
      CloseAndCheck(kSiteUndoRecord, settled);
    }
  }
  // What the log keeps of the dropped file is read before it is closed, and of the collection;
  // the copy took it already unless it read other bytes than the file's (an archive's).
  logEntry_.BeforeClose(source_, destination_);
  (void)source_.Close();  // read only: nothing can be lost when this fails
  const IoResult closed = destination_.Close();
  if (closed != kIoOk) {
    ReportUndo(console_, name_, RestoreAfterFailedClose(name_, kept_, appendedLength_));
    CheckIO(kSiteCloseDestination, closed);
  }
  // The drop is on the disk: its line goes to the log (which takes a lock of its own).
  if (logEntry_.Add(name_, dropped_, kept_.keptLength, appendedLength_, counts, appended_.logged)) {
    appended_.inLog = true;
  }
  appended_.collection = name_;
  appended_.before = kept_;
  appended_.length = appendedLength_;
  appended_.writtenSum = writtenSum_;
}

bool Appender::RollBack() {
  if (PutBack(destination_, kept_) != kIoOk) return false;
  // The record goes only once the bytes of before are on the disk again; until then a power
  // cut leaves it for the next run, which finds the file as it was or puts it back.
  if (destination_.SyncData() != kIoOk) return true;
  (void)record_.Remove();
  if (!record_.active() && created_ && locked_) {
    (void)EraseIfStillOursAndEmpty(name_, destination_);
  }
  return true;
}

}  // namespace amassor
