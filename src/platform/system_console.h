// The portable half of the system console backends: the keys typed ahead, and how a key read
// and the pending events at the end of a write are served from them. A backend (posix/,
// windows/) supplies only the system's calls: waiting for input, reading what waits, and the
// signals or control events that ask for Ctrl+C or a closed window.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/console_backend.h"
#include "platform/key_decoder.h"

namespace amassor {

// The keys typed ahead, oldest first. On a terminal or a console at most kLimit keys are kept
// and later ones are dropped: a key is Enter, Backspace, Ctrl+C or one character, whose UTF-8
// bytes (each a character Key, as the console takes them) are kept whole or dropped whole.
// Unbounded for piped input, whose lines are all meant to be read.
class Typeahead {
 public:
  static constexpr std::size_t kLimit = 64;

  explicit Typeahead(bool bounded = true) : bounded_(bounded) {}

  // Queues the keys that do something (none and ignored keys are not kept). With
  // interruptAtOnce (keys typed while the program works) a Ctrl+C is not queued but given
  // back, to act now, and the keys after it are left; otherwise it takes its turn after the
  // keys typed before it. Gives a none key when no Ctrl+C was given back.
  Key Add(const std::vector<Key>& keys, bool interruptAtOnce);

  bool empty() const { return entries_.empty(); }
  // The oldest key (a character's bytes one by one); only when not empty.
  Key Take();
  // How many keys are kept (a character's bytes count once).
  std::size_t keys() const { return keys_; }
  void set_bounded(bool bounded) { bounded_ = bounded; }

 private:
  struct Entry {
    Key key;
    bool first;  // the key's first byte: Take counts the key off here
  };

  std::deque<Entry> entries_;
  std::size_t keys_ = 0;
  bool bounded_;
  int continuationsLeft_ = 0;       // bytes still to come of the character being added
  bool droppingCharacter_ = false;  // that character did not fit
};

// A console backend on the system's input and output. ReadKey and PendingEvent are written
// here once; the backend implements the protected calls.
class SystemConsoleBackend : public ConsoleBackend {
 public:
  Key ReadKey() final;
  Key PendingEvent() final;

 protected:
  // interactive: the input is a terminal or a console window (keys typed while the program
  // works are read at the end of a write, and the typeahead is bounded); otherwise a stream.
  void SetInteractiveInput(bool interactive);
  bool interactiveInput() const { return interactive_; }

  // True when Ctrl+C came as a signal or control event since the last call (taking clears it).
  virtual bool TakeInterruptSignal() = 0;
  // True once a close was asked for (hang-up, termination signal, the window closed).
  virtual bool CloseSignalled() = 0;
  // Blocks until input, a signal or the backend's own time-out, and queues the keys that came
  // (QueueKeys, QueueStreamBytes); marks the input closed when it has ended or failed.
  virtual void WaitForKeys() = 0;
  // Interactive input only: true when input waits to be read now.
  virtual bool InputWaiting() = 0;
  // Reads what waits without blocking and queues its keys with interruptAtOnce; gives back a
  // Ctrl+C to act on now, or closed when the input ended.
  virtual Key ReadWaitingKeys() = 0;
  // At the end of a pending-event pass, after the waiting input was read.
  virtual void AfterPendingInput() {}

  // Queues keys (see Typeahead::Add).
  Key QueueKeys(const std::vector<Key>& keys, bool interruptAtOnce) {
    return typeahead_.Add(keys, interruptAtOnce);
  }
  // Queues the keys of bytes from a stream (piped input) by the stream's rules.
  void QueueStreamBytes(std::string_view bytes);

  void MarkInputClosed() { inputClosed_ = true; }
  bool inputClosed() const { return inputClosed_; }
  void MarkOutputFailed() { outputFailed_ = true; }
  bool outputFailed() const { return outputFailed_; }

  // Ctrl+C by signal, or the window gone (a close asked for, the input ended, the output
  // failed); a none key otherwise.
  Key SignalledOrClosed();

 private:
  Typeahead typeahead_;
  StreamKeyDecoder streamDecoder_;
  bool interactive_ = true;
  bool inputClosed_ = false;
  bool outputFailed_ = false;
};

}  // namespace amassor
