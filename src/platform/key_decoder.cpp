// The terminal key decoder. Within a sequence, a control byte or a byte outside the sequence's
// range ends the sequence (as one ignored key) and is then decoded on its own, so that Enter or
// Ctrl+C is never swallowed by a broken or unfinished sequence (Alt+] starts an OSC string that
// no terminal would ever end).
#include "platform/key_decoder.h"

#include "common/text_scan.h"

namespace amassor {

namespace {

constexpr unsigned char kEscape = 0x1B;

void Emit(std::vector<Key>& keys, KeyKind kind, unsigned char byte = 0) {
  keys.push_back({kind, byte});
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  for (const char c : bytes) Feed(static_cast<unsigned char>(c), keys);
}

void KeyDecoder::EndSequence(std::vector<Key>& keys) {
  Emit(keys, KeyKind::ignored);
  state_ = State::ground;
}

bool KeyDecoder::FlushLoneEscape(std::vector<Key>& keys) {
  if (state_ == State::ground) return false;
  const bool lone = state_ == State::escape;
  EndSequence(keys);
  return lone;
}

void KeyDecoder::Ground(unsigned char byte, std::vector<Key>& keys) {
  const bool afterCr = afterCr_;
  afterCr_ = false;
  if (byte == '\r') {
    afterCr_ = true;
    Emit(keys, KeyKind::enter);
  } else if (byte == '\n') {
    if (!afterCr) Emit(keys, KeyKind::enter);
  } else if (byte == 8 || byte == 127) {
    Emit(keys, KeyKind::backspace);
  } else if (byte == 3) {
    Emit(keys, KeyKind::interrupt);
  } else if (byte == kEscape) {
    state_ = State::escape;
  } else if (byte < 32) {
    Emit(keys, KeyKind::ignored);
  } else {
    Emit(keys, KeyKind::character, byte);
  }
}

void KeyDecoder::Feed(unsigned char byte, std::vector<Key>& keys) {
  switch (state_) {
    case State::ground:
      Ground(byte, keys);
      return;
    case State::escape:
      afterCr_ = false;
      if (byte == '[') {
        state_ = State::csi;
      } else if (byte == 'O') {
        state_ = State::ss3;
      } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
        state_ = State::string;
      } else if (byte == kEscape) {
        Emit(keys, KeyKind::ignored);  // the first Escape alone; the second may start a sequence
      } else if (byte < 32) {
        EndSequence(keys);
        Ground(byte, keys);
      } else if (byte < 0x80) {
        EndSequence(keys);  // Alt with a key, Alt+Backspace included
      } else if (const int more = Utf8Length(byte) - 1; more > 0) {
        continuationsLeft_ = more;
        state_ = State::altCharacter;
      } else {
        EndSequence(keys);
      }
      return;
    case State::csi:
      if (byte >= 0x20 && byte <= 0x3F) return;  // parameters and intermediates
      EndSequence(keys);
      if (byte < 0x40 || byte > 0x7E) Ground(byte, keys);
      return;
    case State::ss3:
      EndSequence(keys);
      if (byte < 0x20 || byte > 0x7E) Ground(byte, keys);
      return;
    case State::string:
      if (byte == 7) {
        EndSequence(keys);
      } else if (byte == kEscape) {
        state_ = State::stringEscape;
      } else if (byte < 32) {
        EndSequence(keys);
        Ground(byte, keys);
      }
      return;
    case State::stringEscape:
      EndSequence(keys);
      if (byte != '\\') {  // not a string terminator: this Escape begins something new
        state_ = State::escape;
        Feed(byte, keys);
      }
      return;
    case State::altCharacter:
      if ((byte & 0xC0) == 0x80) {
        if (--continuationsLeft_ == 0) EndSequence(keys);
        return;
      }
      EndSequence(keys);
      Ground(byte, keys);
      return;
  }
}

Key StreamKeyDecoder::Decode(unsigned char byte) {
  const bool afterCr = afterCr_;
  afterCr_ = byte == '\r';
  if (byte == '\r') return {KeyKind::enter, 0};
  if (byte == '\n') return afterCr ? Key{KeyKind::none, 0} : Key{KeyKind::enter, 0};
  if (byte == 8 || byte == 127) return {KeyKind::backspace, 0};
  if (byte == 3) return {KeyKind::interrupt, 0};
  if (byte < 32) return {KeyKind::ignored, 0};
  return {KeyKind::character, byte};
}

}  // namespace amassor
