// The code pages of iconv ("CP850", "CP932", ...): a lead byte is a byte that iconv finds
// incomplete alone.
#include "support/code_pages.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace amassor::testing {
namespace {

struct Converter {
  explicit Converter(unsigned number)
      : handle(iconv_open("UTF-8", ("CP" + std::to_string(number)).c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(handle);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return handle != reinterpret_cast<iconv_t>(-1); }

  // The UTF-8 text of bytes; false with errno from iconv when they are no whole characters.
  bool Convert(std::string_view bytes, std::string& text) {
    iconv(handle, nullptr, nullptr, nullptr, nullptr);
    char out[64];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    if (iconv(handle, &in, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) return false;
    text.assign(out, static_cast<std::size_t>(outAt - out));
    return true;
  }

  iconv_t handle;
};

}  // namespace

bool OpenCodePage(unsigned number, CodePage& codePage) {
  auto converter = std::make_shared<Converter>(number);
  if (!converter->valid()) return false;
  codePage.decode = [converter](std::string_view c) {
    std::string text;
    return converter->Convert(c, text) ? text : std::string(c);
  };
  codePage.leadByte = [converter](unsigned char b) {
    std::string text;
    const char byte = static_cast<char>(b);
    return !converter->Convert(std::string_view(&byte, 1), text) && errno == EINVAL;
  };
  return true;
}

}  // namespace amassor::testing
