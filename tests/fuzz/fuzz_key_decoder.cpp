// Arbitrary bytes through the terminal key decoder and on into the console's line reading.
// Checks: decoding does not depend on how reads split the bytes; no byte gives more than one
// key that does something; every line read keeps at most 126 characters, no C0 control
// or DEL among them, shows free of controls, and nothing but printable text reaches the backend.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/key_decoder.h"

namespace {

using amassor::Key;
using amassor::KeyKind;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Acts(const Key& key) { return key.kind != KeyKind::ignored && key.kind != KeyKind::none; }

std::vector<Key> Acting(const std::vector<Key>& keys) {
  std::vector<Key> out;
  for (const Key& key : keys) {
    if (Acts(key)) out.push_back(key);
  }
  return out;
}

bool Same(const std::vector<Key>& a, const std::vector<Key>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].byte != b[i].byte) return false;
  }
  return true;
}

// A backend that plays keys and checks what it is asked to show.
class KeyBackend final : public amassor::ConsoleBackend {
 public:
  explicit KeyBackend(std::vector<Key> keys) : keys_(std::move(keys)) {}
  void Open(std::string_view title, const amassor::ConsoleGeometry&) override { CheckText(title); }
  void Text(std::string_view text) override { CheckText(text); }
  void LineEnd() override {}
  void StepBack() override {}
  void StepBackOverWrap(int column) override { Check(column >= 0 && column < 100); }
  void Bell() override {}
  void Clear() override {}
  void Flush() override {}
  Key ReadKey() override { return next_ < keys_.size() ? keys_[next_++] : Key{KeyKind::closed, 0}; }
  Key PendingEvent() override { return {}; }
  void Finish(amassor::WindowAfter, bool, std::string_view title) override { CheckText(title); }

 private:
  static void CheckText(std::string_view text) {
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      Check(b >= 32 && b != 127);
    }
  }
  std::vector<Key> keys_;
  std::size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the read sizes (1 to 16) and how often a time-out falls between reads.
  const unsigned control = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<Key> whole;
  amassor::KeyDecoder one;
  one.Feed(bytes, whole);

  std::vector<Key> split;
  amassor::KeyDecoder chunked;
  const std::size_t step = (control & 0x0F) + 1;
  for (std::size_t i = 0; i < bytes.size(); i += step) chunked.Feed(bytes.substr(i, step), split);
  Check(Same(whole, split));
  Check(Acting(whole).size() <= bytes.size());
  Check(one.pending() == chunked.pending());

  // The same bytes with time-outs between some reads, as a terminal delivers them.
  std::vector<Key> timed;
  amassor::KeyDecoder decoder;
  const unsigned every = (control >> 4) + 1;
  for (std::size_t i = 0, n = 0; i < bytes.size(); i += step, ++n) {
    decoder.Feed(bytes.substr(i, step), timed);
    if (n % every == every - 1) decoder.FlushLoneEscape(timed);
  }
  decoder.FlushLoneEscape(timed);
  Check(!decoder.pending());
  for (const Key& key : timed) Check(key.kind != KeyKind::character || key.byte >= 32);

  KeyBackend backend(Acting(timed));
  amassor::Console console(backend, "/opt/chess/amassor");
  try {
    for (int line = 0; line < 1000; ++line) {
      const std::string kept = console.ReadLineText();
      Check(amassor::CharacterCount(kept) <= amassor::Console::kMaxLineKept);
      // A byte that is no valid UTF-8 (typed in a code page) is kept as it is, but no C0
      // control or DEL ever is, and what the line shows is free of controls.
      for (const char c : kept) Check(static_cast<unsigned char>(c) >= 32 && c != 127);
      const std::string shown = amassor::NameAsShown(kept);
      Check(amassor::WithoutControls(shown) == shown);
      amassor::ShortString<5> answer;
      answer = kept;
      Check(answer.size() <= 5);
    }
  } catch (const amassor::ProgramEnd& end) {
    Check(end.exitCode == amassor::kExitInterrupted);
    console.Finish(end);
  }
  return 0;
}
