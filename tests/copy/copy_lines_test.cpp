// The drop run's copy: the bytes it appends (line ends, end marks, long lines, a byte-order
// mark), its line and game counts across the read buffer's and the mapped windows' edges, and
// its dots.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/program_end.h"
#include "platform/files.h"
#include "platform/mapped_reader.h"
#include "copy/copy_lines.h"
#include "support/drop_files.h"
#include "support/files.h"
#include "support/scripted_console.h"

namespace amassor {
namespace {

namespace fs = std::filesystem;
using testing::DropFolderTest;
using testing::Expected;
using testing::kBom;
using testing::kReturnedNormally;
using testing::ReadWhole;
using testing::ReferenceCopy;
using testing::ScriptedConsole;
using testing::WriteWhole;

class CountingProgress final : public CopyProgress {
 public:
  void Thousand() override { ++thousands; }
  void Check() override {}
  int thousands = 0;
};

// Progress that ends the program at its next call once `signalled` is set, as the console
// does with a pending termination signal.
class SignalledProgress final : public CopyProgress {
 public:
  explicit SignalledProgress(const std::atomic<bool>& signalled) : signalled_(signalled) {}
  void Thousand() override { Act(); }
  void Check() override { Act(); }

 private:
  void Act() {
    if (signalled_) EndProgram(kExitInterrupted, WindowAfter::closed);
  }
  const std::atomic<bool>& signalled_;
};

// A tap that keeps what it is shown.
class RecordingTap final : public InputTap {
 public:
  void Take(const unsigned char* data, std::size_t size) override {
    seen.append(reinterpret_cast<const char*>(data), size);
  }
  std::string seen;
};

// ---- The copy itself -----------------------------------------------------------------------

class CopyLinesTest : public DropFolderTest {
 protected:
  struct Result {
    std::string bytes;  // what reached the output after the separator
    CopyCounts counts;
    int thousands = 0;
  };
  // Copies `input`; a `tap` is shown what the copy reads.
  Result Copy(const std::string& input, InputTap* tap = nullptr) {
    WriteWhole(Path("in"), input);
    File in;
    File out;
    EXPECT_EQ(File::OpenReadRegular(Path("in"), in), kIoOk);
    std::remove(Path("out").c_str());  // each copy starts on a new output
    EXPECT_EQ(File::CreateNew(Path("out"), out), kIoOk);
    Result r;
    r.counts.lines = 1;
    CountingProgress progress;
    const CopyFailure failure =
        CopyLines(in, out, "\r\n", r.counts, progress, kNoReadLimit, tap);
    EXPECT_FALSE(failure.failed());
    EXPECT_EQ(out.Close(), kIoOk);
    r.thousands = progress.thousands;
    const std::string all = ReadWhole(Path("out"));
    EXPECT_EQ(all.substr(0, 2), "\r\n");
    r.bytes = all.substr(2);
    return r;
  }
  // Copies input and checks the bytes and counts against the byte-by-byte reading; then the
  // same with a tap, which changes none of them and is shown every byte of the input.
  void ExpectLikeReference(const std::string& input, const std::string& label) {
    const Expected x = ReferenceCopy(input);
    RecordingTap tap;
    for (InputTap* const given : {static_cast<InputTap*>(nullptr), static_cast<InputTap*>(&tap)}) {
      const std::string what = label + (given != nullptr ? ", tapped" : "");
      const Result r = Copy(input, given);
      EXPECT_TRUE(r.bytes == x.bytes) << what << ": output differs (sizes " << r.bytes.size()
                                      << " and " << x.bytes.size() << ")";
      EXPECT_EQ(r.counts.lines, x.lines + 1) << what;
      EXPECT_EQ(r.counts.games, x.games) << what;
    }
    EXPECT_TRUE(tap.seen == input) << label << ": the tap saw " << tap.seen.size() << " bytes of "
                                   << input.size();
  }
};

// Progress that appends to the copy's input at its first dot, as another program still
// writing the file would.
class GrowingProgress final : public CopyProgress {
 public:
  explicit GrowingProgress(std::string name) : name_(std::move(name)) {}
  void Thousand() override {
    if (grown_) return;
    grown_ = true;
    File file;
    std::uint64_t end = 0;
    const std::string more(3 * kReadBufferSize, 'g');
    EXPECT_EQ(File::OpenReadWrite(name_, file), kIoOk);
    EXPECT_EQ(file.SeekEnd(end), kIoOk);
    EXPECT_EQ(file.Write(more.data(), more.size()), kIoOk);
    EXPECT_EQ(file.Close(), kIoOk);
  }
  void Check() override {}
  bool grown() const { return grown_; }

 private:
  std::string name_;
  bool grown_ = false;
};

// The copy reads its input as far as the size it had when the copy began (and no further than
// a limit given): what is appended meanwhile is not copied, on every platform's reader.
TEST_F(CopyLinesTest, AnInputThatGrowsIsCopiedAsItWasWhenTheCopyBegan) {
  std::string input;
  for (int i = 0; i < 30000; ++i) input += i % 100 == 0 ? "[Event \"G\"]\n" : "1. e4 e5 2. Nf3\n";
  const std::uint64_t limits[] = {kNoReadLimit, 100000};
  for (const std::uint64_t limit : limits) {
    WriteWhole(Path("in"), input);
    const std::string copied = input.substr(0, std::min<std::uint64_t>(input.size(), limit));
    File in;
    File out;
    ASSERT_EQ(File::OpenReadRegular(Path("in"), in), kIoOk);
    std::remove(Path("out").c_str());
    ASSERT_EQ(File::CreateNew(Path("out"), out), kIoOk);
    CopyCounts counts;
    GrowingProgress progress(Path("in"));
    EXPECT_FALSE(CopyLines(in, out, "\r\n", counts, progress, limit).failed());
    ASSERT_EQ(out.Close(), kIoOk);
    ASSERT_EQ(in.Close(), kIoOk);
    EXPECT_TRUE(progress.grown()) << limit;
    EXPECT_TRUE(ReadWhole(Path("out")) == "\r\n" + ReferenceCopy(copied).bytes) << limit;
  }
}

TEST_F(CopyLinesTest, LineEndsEndMarksAndGamesGiveExactBytes) {
  struct Case {
    std::string input;
    std::string output;
    std::uint64_t lines;  // separator included
    std::uint64_t games;
  };
  const std::string l255(255, 'x');
  const std::string l300 = std::string(290, 'y') + "[Event \"z";
  const Case cases[] = {
      {"", "\r\n", 2, 0},  // an empty file still gives one empty line
      {"a\r\nb\r\nc\r\n", "a\r\nb\r\nc\r\n", 4, 0},
      {"last line without end", "last line without end\r\n", 2, 0},
      {"a\r\n\r\n", "a\r\n\r\n", 3, 0},  // CR LF CR LF: one empty last line
      {"a\rb\rc\r", "a\r\nb\r\nc\r\n", 4, 0},  // lone CR
      {"a\nb\n", "a\r\nb\r\n", 3, 0},           // lone LF (Unix)
      {"a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd\r\n", 5, 0},
      {"a\n\r\nb", "a\r\n\r\nb\r\n", 4, 0},  // LF, then CR LF: an empty line between
      {"a\n\rb", "a\r\n\r\nb\r\n", 4, 0},    // LF CR is two line ends
      {"\r", "\r\n", 2, 0},
      {"\n\n", "\r\n\r\n", 3, 0},
      {"ab\x1A" "cd\r\n", "ab\r\n", 2, 0},  // the mark ends the data
      {"ab\r\n\x1A" "cd\r\n", "ab\r\n", 2, 0},
      {"ab\r\x1A", "ab\r\n", 2, 0},
      {"\x1A", "\r\n", 2, 0},  // the first line is always written
      {"\x1A" "abc", "\r\n", 2, 0},
      {kBom + "ab\r\n", "ab\r\n", 2, 0},  // the byte-order mark at the start is dropped
      {kBom, "\r\n", 2, 0},
      {"a" + kBom, "a" + kBom + "\r\n", 2, 0},  // elsewhere it is text
      {"\xEF\xBB" "x", "\xEF\xBB" "x\r\n", 2, 0},
      {l255 + "\r\n", l255 + "\r\n", 2, 0},
      {l300 + "\r\nz", l300 + "\r\nz\r\n", 3, 1},  // copied whole, tag past column 255
      {"[Event \"A\"]\r\n1. e4\r\n[Event \"B\"]\r\n[Event \"C\"]\r\n", "", 5, 3},
      {"[event \"A\"]\r\n[Event  \"B\"]\r\n[Event\"C\"]\r\n", "", 4, 0},
      {"   [Event \"A\"]\r\n", "", 2, 1},  // after blanks: still counted
      {"[Event \"A\"] [Event \"B\"]\n", "", 2, 1},  // one line, one game
      {"[Event \"A\x1A\"]\r\n", "[Event \"A\r\n", 2, 1},  // counted in what is copied
      {"[Event \"", "[Event \"\r\n", 2, 1},
      {"[Event ", "[Event \r\n", 2, 0},
  };
  for (const Case& c : cases) {
    const Result r = Copy(c.input);
    const std::string expected = c.output.empty() ? ReferenceCopy(c.input).bytes : c.output;
    EXPECT_EQ(r.bytes, expected) << "input: " << c.input;
    EXPECT_EQ(r.counts.lines, c.lines) << "input: " << c.input;
    EXPECT_EQ(r.counts.games, c.games) << "input: " << c.input;
    EXPECT_EQ(ReferenceCopy(c.input).bytes, expected) << "reference, input: " << c.input;
  }
}

// Where the copy stops at an end mark, the rest is counted, and said when more than padding
// follows: the line the mark stands in, and the bytes after it. The copy itself is as before.
TEST_F(CopyLinesTest, AnEndMarkWithTextAfterItIsToldWhereAndHowMuch) {
  const std::string dos = "[Event \"A\"]\r\n1. e4 *\r\n\x1A";
  const std::string big(3 * kReadBufferSize + 17, 'x');  // past several read windows
  const struct {
    std::string input;
    bool told;
    std::uint64_t line;
    std::uint64_t after;
  } cases[] = {
      {"a\r\nb\x1A" "rest", true, 2, 4},
      {dos + dos, true, 3, dos.size()},  // two DOS files joined: the second one's bytes
      {"a\r\n\x1A" + big, true, 2, big.size()},
      {"\x1A" "x", true, 1, 1},
      // Padding only: the marks of CP/M's records, NULs, blanks and line ends.
      {dos, false, 0, 0},
      {"a\x1A\x1A\x1A", false, 0, 0},
      {std::string("a\x1A \t\r\n\0\x1A", 8), false, 0, 0},
      {"no mark\r\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    const Result r = Copy(c.input);
    EXPECT_EQ(r.bytes, ReferenceCopy(c.input).bytes) << c.input.substr(0, 20);
    ASSERT_EQ(r.counts.endMarks.size(), c.told ? 1u : 0u) << c.input.substr(0, 20);
    if (!c.told) continue;
    EXPECT_EQ(r.counts.endMarks[0].member, 0u);
    EXPECT_EQ(r.counts.endMarks[0].line, c.line) << c.input.substr(0, 20);
    EXPECT_EQ(r.counts.endMarks[0].bytesAfter, c.after) << c.input.substr(0, 20);
  }
}

TEST_F(CopyLinesTest, OneDotPerThousandLinesWrittenSeparatorIncluded) {
  const struct {
    int lines;
    int dots;
  } cases[] = {{998, 0}, {999, 1}, {1000, 1}, {1998, 1}, {1999, 2}, {2999, 3}};
  for (const auto& c : cases) {
    std::string input;
    for (int i = 0; i < c.lines; ++i) input += "1. e4 e5\r\n";
    const Result r = Copy(input);
    EXPECT_EQ(r.thousands, c.dots) << c.lines << " lines";
    EXPECT_EQ(r.counts.lines, static_cast<std::uint64_t>(c.lines) + 1);
  }
}

#ifndef _WIN32  // the stream is a socket pair
// A signal that comes while one long line streams in is acted on within kCopyCheckInterval
// bytes of input, not at the line's end: the output holds at most that much after it.
TEST_F(CopyLinesTest, SignalDuringOneLongLineStopsWithinTheCheckInterval) {
  constexpr std::size_t kBefore = 8 << 20;  // the bytes sent before the signal, about
  constexpr std::size_t kTotal = 64 << 20;
  constexpr std::size_t kBlock = 64 * 1024;
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  File in = File::FromNativeHandle(ends[0]);
  File out;
  ASSERT_EQ(File::CreateNew(Path("out"), out), kIoOk);
  std::atomic<bool> signalled{false};
  std::thread sender([&] {
    const std::string block(kBlock, 'x');
    for (std::size_t sent = 0; sent < kTotal;) {
      if (sent >= kBefore) signalled = true;
      const ssize_t n = ::send(ends[1], block.data(), block.size(), MSG_NOSIGNAL);
      if (n <= 0) break;  // the copy stopped reading
      sent += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
  });
  CopyCounts counts;
  SignalledProgress progress(signalled);
  bool ended = false;
  try {
    (void)CopyLines(in, out, "\r\n", counts, progress);
  } catch (const ProgramEnd&) {
    ended = true;
  }
  (void)in.Close();
  sender.join();
  EXPECT_TRUE(ended);
  std::uint64_t size = 0;
  ASSERT_EQ(out.Size(size), kIoOk);
  EXPECT_LE(size, 2 + kBefore + kBlock + kCopyCheckInterval);
}
#endif

TEST_F(CopyLinesTest, TagCutByTheReadBuffersEdgeIsCounted) {
  const std::size_t edge = kMappedWindowSize;
  for (int shift = -9; shift <= 2; ++shift) {  // the tag starts shift bytes after the edge
    for (const char* end : {"\r\n", "\n"}) {
      // One long line up to the tag, so the tag is found within a line that began long ago.
      std::string input(edge + static_cast<std::size_t>(shift), 'p');
      input[100] = '\n';
      input += "[Event \"Edge\"]";
      input += end;
      input += "[Event \"Next\"]\r\n";
      const Result r = Copy(input);
      EXPECT_EQ(r.counts.games, 2u) << "shift " << shift;
      ExpectLikeReference(input, "shift " + std::to_string(shift));
    }
  }
  // A tag broken by the edge must not be pieced together across a line end.
  std::string input(edge - 3, 'q');
  input += "[Ev\r\nent \"\r\n";
  EXPECT_EQ(Copy(input).counts.games, 0u);
  // Nor is the end of an ended line carried into the next block.
  input.assign(edge - 7, 'q');
  input += "[Event\n \"x\"]\r\n";
  EXPECT_EQ(Copy(input).counts.games, 0u);
}

TEST_F(CopyLinesTest, LineEndsSplitByTheEdgeKeepTheirMeaning) {
  const std::size_t edge = kMappedWindowSize;
  const std::string ends[] = {"\r\n", "\r", "\n", "\r\r", "\n\r", "\r\x1A", "\x1A"};
  for (int shift = -3; shift <= 1; ++shift) {
    for (const std::string& e : ends) {
      std::string input(edge + static_cast<std::size_t>(shift), 'm');
      for (std::size_t i = 79; i < input.size(); i += 80) input[i] = '\n';
      input += e + "tail";
      ExpectLikeReference(input, "shift " + std::to_string(shift) + " end " +
                                     std::to_string(e.size()));
    }
  }
}

TEST_F(CopyLinesTest, LongLinesAreCopiedWholeInConstantMemory) {
  std::string megabyte(1 << 20, 'L');
  megabyte[700000] = '[';
  std::string input = "short\r\n" + megabyte + "\r\n[Event \"x\"]\r\n" + megabyte;
  const Result r = Copy(input);
  EXPECT_TRUE(r.bytes == input + "\r\n");
  EXPECT_EQ(r.counts.lines, 5u);
  EXPECT_EQ(r.counts.games, 1u);
  // A tag near the end of a megabyte line, across several blocks.
  std::string tagged(3 * kMappedWindowSize + 5, 'T');
  tagged.replace(2 * kMappedWindowSize - 2, 8, "[Event \"");
  EXPECT_EQ(Copy(tagged).counts.games, 1u);
}

TEST_F(CopyLinesTest, RandomTextMatchesTheByteByByteReading) {
  const std::string pieces[] = {"a",     "Nf3 ",  "\r\n", "\r",         "\n",    "[",
                                "[Ev",   "ent \"", "\"",  "[Event \"", kBom,    "\r\n\r\n",
                                "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    std::string input;
    const std::size_t size = 2 * kMappedWindowSize + random() % 4096;
    while (input.size() < size) {
      input += pieces[random() % std::size(pieces)];
      if (random() % 40000 == 0) input += '\x1A';
    }
    ExpectLikeReference(input, "seed " + std::to_string(seed));
    // The same through the baseline vector code (the AVX2 code is taken where the processor
    // has it).
    SetCopyAvx2ForTesting(false);
    ExpectLikeReference(input, "baseline, seed " + std::to_string(seed));
    SetCopyAvx2ForTesting(true);
  }
}

// Unix line ends in every pattern a 64-byte block can hold (the expand that puts the CRs in):
// 1-byte and empty lines, every pattern of LFs among 8 bytes, CR LF pairs split by a block's
// edge amid lone LFs, and random mixes, through the AVX2 and the baseline code.
TEST_F(CopyLinesTest, UnixLineEndsInEveryPatternGetTheirCrs) {
  std::vector<std::pair<std::string, std::string>> inputs;
  std::string ones;
  for (int i = 0; i < 100000; ++i) ones += "x\n";
  inputs.emplace_back("1-byte lines", ones);
  inputs.emplace_back("empty lines", std::string(100000, '\n'));
  std::string patterns;
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned j = 0; j < 8; ++j) patterns += ((bits >> j) & 1u) ? '\n' : 'a';
  }
  for (std::size_t shift = 0; shift < 8; ++shift) {
    inputs.emplace_back("patterns shifted by " + std::to_string(shift),
                        std::string(shift, 's') + patterns + patterns);
  }
  std::string edges;
  while (edges.size() < 200000) {
    edges += std::string(63 - edges.size() % 64, '\n');  // lone LFs up to a block's last byte
    edges += "\r\n[Event \"e\"]\n";                       // a CR there, its LF in the next
  }
  inputs.emplace_back("CR LF across the edges", edges);
  const std::string pieces[] = {"\n", "x", "yz", "\r\n", "[Event \"", "1. e4 e5 2. Nf3 Nc6\n"};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    std::string mix;
    while (mix.size() < 300000) mix += pieces[random() % std::size(pieces)];
    inputs.emplace_back("mix " + std::to_string(seed), mix);
  }
  for (const auto& [label, input] : inputs) {
    ExpectLikeReference(input, label);
    SetCopyAvx2ForTesting(false);
    ExpectLikeReference(input, "baseline, " + label);
    SetCopyAvx2ForTesting(true);
  }
}

// The edges of mapped windows, of the mapped part and the last page that is read, and (with
// mapping off) of the read buffer: a line end, a CR LF pair and a tag split by each.
TEST_F(CopyLinesTest, WindowEdgesSplitNothing) {
  struct Edge {
    bool mapped;
    std::size_t at;
  };
  const Edge edges[] = {{true, kMappedWindowSize},
                        {true, 2 * kMappedWindowSize},
                        {false, kReadBufferSize - kWindowSlack},
                        {false, 2 * (kReadBufferSize - kWindowSlack)}};
  const std::string splits[] = {"\r\n", "\r", "\n", "\n\r", "[Event \"", "\x1A"};
  for (const Edge& edge : edges) {
    SetFileMappingForTesting(edge.mapped);
    for (const std::string& piece : splits) {
      for (std::size_t back = 0; back <= piece.size(); ++back) {
        std::string input(edge.at - back, 'e');
        for (std::size_t i = 70; i + 200 < input.size(); i += 81) input[i] = '\n';
        input += piece + "x\r\n[Event \"y\"]";
        ExpectLikeReference(input, std::to_string(edge.at) + (edge.mapped ? " mapped " : " read ") +
                                       std::to_string(back));
      }
    }
  }
  SetFileMappingForTesting(true);
  // Files of exactly one and two windows, and one byte either side.
  for (std::size_t size : {kMappedWindowSize - 1, kMappedWindowSize, kMappedWindowSize + 1,
                           2 * kMappedWindowSize}) {
    std::string input;
    while (input.size() < size) input += "[Event \"W\"]\r\n1. d4 d5\n";
    input.resize(size);
    ExpectLikeReference(input, "size " + std::to_string(size));
  }
}

// Members given one by one, each as one window with its slack, as an archive's are.
class MemberList final : public CopySource {
 public:
  explicit MemberList(std::vector<std::string> members) : members_(std::move(members)) {}
  IoResult NextMember(WindowVisitor& visitor, bool& more) override {
    more = next_ < members_.size();
    if (!more) return kIoOk;
    std::string bytes = members_[next_++];
    const std::size_t size = bytes.size();
    bytes.resize(size + kWindowSlack, '\0');
    visitor.Visit({reinterpret_cast<const unsigned char*>(bytes.data()), size, true});
    return kIoOk;
  }

 private:
  std::vector<std::string> members_;
  std::size_t next_ = 0;
};

// Members that end without a chunk of their own (empty ones, an end mark at once) or within a
// few bytes, by the hundred thousand: each gets its line end, however many come before the
// output buffer is written out (the room for a member's closing CR LF is looked at each time).
TEST_F(CopyLinesTest, ManyTinyMembersEachGetTheirLineEndsWithinTheBuffer) {
  const std::vector<std::vector<std::string>> shapes = {
      {""}, {"\x1A"}, {"x"}, {"\r\n"}, {"", "[Event \"a\"]", "\x1A", kBom, "yz\r"}};
  for (const auto& shape : shapes) {
    std::vector<std::string> members;
    Expected x;
    while (members.size() < 300000) {
      for (const std::string& m : shape) {
        members.push_back(m);
        const Expected one = ReferenceCopy(m);
        x.bytes += one.bytes;
        x.lines += one.lines;
        x.games += one.games;
      }
    }
    MemberList source(members);
    File out;
    std::remove(Path("out").c_str());
    ASSERT_EQ(File::CreateNew(Path("out"), out), kIoOk);
    CopyCounts counts;
    counts.lines = 1;
    CountingProgress progress;
    EXPECT_FALSE(CopyMembers(source, out, "\r\n", counts, progress).failed());
    EXPECT_EQ(out.Close(), kIoOk);
    const std::string label = "members like '" + shape.back() + "'";
    EXPECT_TRUE(ReadWhole(Path("out")) == "\r\n" + x.bytes) << label;
    EXPECT_EQ(counts.lines, x.lines + 1) << label;
    EXPECT_EQ(counts.games, x.games) << label;
  }
}

TEST_F(CopyLinesTest, UnixFileOfManyGamesCountsBeyondSixteenBits) {
  std::string input;
  for (int i = 0; i < 70000; ++i) input += "[Event \"G\"]\n1. e4 *\n\n";
  const Result r = Copy(input);
  EXPECT_EQ(r.counts.games, 70000u);
  EXPECT_EQ(r.counts.lines, 210001u);
}

}  // namespace
}  // namespace amassor
