// The portable half of the system console backends: the typeahead and the key loops.
#include "platform/system_console.h"

namespace amassor {

namespace {

// How many continuation bytes follow a UTF-8 lead byte (0 for any other byte).
int ContinuationsAfter(unsigned char byte) {
  if (byte >= 0xC0 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF7) return 3;
  return 0;
}

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Rounds of reading waiting input at the end of one write: bounded, so that a flood of input
// cannot hold the program.
constexpr int kPendingRounds = 64;

}  // namespace

Key Typeahead::Add(const std::vector<Key>& keys, bool interruptAtOnce) {
  for (const Key& key : keys) {
    if (key.kind == KeyKind::none || key.kind == KeyKind::ignored) continue;
    if (key.kind == KeyKind::character && continuationsLeft_ > 0 && IsContinuation(key.byte)) {
      --continuationsLeft_;
      if (!droppingCharacter_) entries_.push_back({key, false});
      continue;
    }
    continuationsLeft_ = key.kind == KeyKind::character ? ContinuationsAfter(key.byte) : 0;
    if (key.kind == KeyKind::interrupt && interruptAtOnce) return key;
    droppingCharacter_ = bounded_ && keys_ >= kLimit;
    if (droppingCharacter_) continue;
    entries_.push_back({key, true});
    ++keys_;
  }
  return {};
}

Key Typeahead::Take() {
  const Entry entry = entries_.front();
  entries_.pop_front();
  if (entry.first) --keys_;
  return entry.key;
}

void SystemConsoleBackend::SetInteractiveInput(bool interactive) {
  interactive_ = interactive;
  typeahead_.set_bounded(interactive);
}

void SystemConsoleBackend::QueueStreamBytes(std::string_view bytes) {
  std::vector<Key> keys;
  keys.reserve(bytes.size());
  for (const char c : bytes) keys.push_back(streamDecoder_.Decode(static_cast<unsigned char>(c)));
  (void)typeahead_.Add(keys, false);
}

Key SystemConsoleBackend::SignalledOrClosed() {
  if (TakeInterruptSignal()) return {KeyKind::interrupt, 0};
  if (CloseSignalled() || inputClosed_ || outputFailed_) return {KeyKind::closed, 0};
  return {};
}

Key SystemConsoleBackend::ReadKey() {
  for (;;) {
    if (const Key event = SignalledOrClosed(); event.kind != KeyKind::none) return event;
    if (!typeahead_.empty()) return typeahead_.Take();
    WaitForKeys();
  }
}

// Keys typed while the program works are kept for later reads (up to the typeahead), except
// Ctrl+C, which acts now. Piped input is read only by key reads.
Key SystemConsoleBackend::PendingEvent() {
  if (const Key event = SignalledOrClosed(); event.kind != KeyKind::none) return event;
  if (!interactive_) return {};
  for (int round = 0; round < kPendingRounds; ++round) {
    if (!InputWaiting()) break;
    if (const Key event = ReadWaitingKeys(); event.kind != KeyKind::none) return event;
    if (inputClosed_) return {KeyKind::closed, 0};
  }
  AfterPendingInput();
  return SignalledOrClosed();
}

}  // namespace amassor
