// Placeholder system console backend: pipes only. Replaced by the terminal/pipe backend.
#include "platform/console_backend.h"

#include <unistd.h>

#include <string>

namespace amassor {
namespace {

class PipeBackend final : public ConsoleBackend {
 public:
  void Open(std::string_view, const ConsoleGeometry&) override {}
  void Text(std::string_view text) override { out_.append(text); }
  void LineEnd() override { out_ += '\n'; }
  void StepBack() override { out_ += "\b \b"; }
  void Bell() override { out_ += '\a'; }
  void Clear() override { out_ += '\f'; }
  void Flush() override {
    std::size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = ::write(1, out_.data() + done, out_.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out_.clear();
  }
  Key ReadKey() override {
    for (;;) {
      unsigned char b;
      const ssize_t n = ::read(0, &b, 1);
      if (n <= 0) return {KeyKind::closed, 0};
      if (b == '\r') {
        lastCr_ = true;
        return {KeyKind::enter, 0};
      }
      if (b == '\n') {
        if (lastCr_) {
          lastCr_ = false;
          continue;
        }
        return {KeyKind::enter, 0};
      }
      lastCr_ = false;
      if (b == 3) return {KeyKind::interrupt, 0};
      if (b == 8 || b == 127) return {KeyKind::backspace, 0};
      if (b < 32) return {KeyKind::ignored, 0};
      return {KeyKind::character, b};
    }
  }
  Key PendingEvent() override { return {}; }
  void Finish(WindowAfter, bool, std::string_view) override { Flush(); }

 private:
  std::string out_;
  bool lastCr_ = false;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeSystemConsoleBackend() { return std::make_unique<PipeBackend>(); }

}  // namespace amassor
