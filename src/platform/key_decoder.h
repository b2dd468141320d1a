// Turning the bytes a terminal sends into the console's keys. Pure: no I/O, so the rules can be
// tested and fuzzed alone. The decoder keeps its state across chunks, so a key's sequence split
// over two reads is still one key.
#pragma once

#include <string_view>
#include <vector>

#include "platform/console_backend.h"

namespace amassor {

class KeyDecoder {
 public:
  // Decodes bytes and appends the keys they complete to `keys`. CR, LF and CR LF are one Enter
  // each; 8 and 127 Backspace; 3 Ctrl+C; other control bytes an ignored key; bytes 32..255 a
  // character each. An escape sequence (CSI, SS3, OSC/DCS/APC/PM/SOS strings, Alt+key) is one
  // ignored key, given when its last byte arrives.
  void Feed(std::string_view bytes, std::vector<Key>& keys);
  void Feed(unsigned char byte, std::vector<Key>& keys);

  // True while an Escape or an unfinished sequence waits for more bytes.
  bool pending() const { return state_ != State::ground; }

  // Nothing came for a while after an Escape: a lone Escape, or a sequence that will not be
  // finished. Either is given as one ignored key and decoding starts afresh. True when it was
  // a lone Escape (the window kit's box closes on one).
  bool FlushLoneEscape(std::vector<Key>& keys);

 private:
  enum class State {
    ground,
    escape,        // after ESC
    csi,           // ESC [ parameters and intermediates, up to a final byte
    ss3,           // ESC O, one more byte
    string,        // ESC ] / P / _ / ^ / X, up to BEL or ESC backslash
    stringEscape,  // ESC inside a string
    altCharacter,  // ESC and the lead byte of a UTF-8 character: its continuation bytes
  };

  void Ground(unsigned char byte, std::vector<Key>& keys);
  // Ends the sequence being read as one ignored key.
  void EndSequence(std::vector<Key>& keys);

  State state_ = State::ground;
  bool afterCr_ = false;  // the last byte was a CR: an LF right after it belongs to the same Enter
  int continuationsLeft_ = 0;
};

// The keys of a byte stream that is not a terminal (piped input): CR, LF and CR LF end a line,
// 3 is Ctrl+C, 8 and 127 Backspace, other control bytes are ignored keys, bytes 32..255
// characters. There are no escape sequences: an Escape is one more ignored control byte.
class StreamKeyDecoder {
 public:
  // The key of one byte; KeyKind::none for the LF of a CR LF.
  Key Decode(unsigned char byte);

 private:
  bool afterCr_ = false;
};

}  // namespace amassor
