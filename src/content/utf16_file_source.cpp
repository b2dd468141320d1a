// A UTF-16 text file as one member (content/utf16_file_source.h).
#include "content/utf16_file_source.h"

#include "content/utf16_converter.h"

namespace amassor {

IoResult Utf16FileSource::NextMember(WindowVisitor& visitor, bool& more) {
  more = !done_;
  if (done_) return kIoOk;
  // Set before the reading, so a failed read is not tried again by the next call.
  done_ = true;
  Utf16Converter converter(bigEndian_, visitor);
  IoResult code = kIoOk;
  if (tap_ != nullptr) {
    TappedWindows tapped(converter, *tap_);
    code = ReadInWindows(file_, tapped, limit_);
  } else {
    code = ReadInWindows(file_, converter, limit_);
  }
  // A conversion fault outranks the reading's own code, as the converter itself stopped that
  // reading. A visitor that merely stopped is no fault and ends in kIoOk.
  if (converter.faulted()) return kIoReadFault;
  if (code != kIoOk) return code;
  if (!converter.Finish() && converter.faulted()) return kIoReadFault;
  return kIoOk;
}

}  // namespace amassor
