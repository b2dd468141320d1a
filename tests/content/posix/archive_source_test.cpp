// Reading dropped archives and compressed files: archives made here by Python's zipfile, gzip,
// bz2 and lzma and by bsdtar (zstd, 7z, tar), and the bytes the copy makes of their members;
// the members chosen, the errors, and the faults of corrupt and truncated archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console/program_end.h"
#include "content/archive_memory.h"
#include "content/archive_source.h"
#include "copy/copy_lines.h"
#include "platform/files.h"
#include "support/drop_files.h"
#include "support/files.h"

namespace amassor {
namespace {

using testing::AppendBytes;
using testing::DropFolderTest;
using testing::ReadWhole;
using testing::WriteWhole;

class NoProgress final : public CopyProgress {
 public:
  void Thousand() override {}
  void Check() override { ++checks; }
  int checks = 0;
};

const std::string kGame1 = "[Event \"One\"]\n1. e4 e5\n";
const std::string kGame2 = "[Event \"Two\"]\r\n1. d4 d5\r\n";

class ArchiveSourceTest : public DropFolderTest {
 protected:
  // Runs a shell command in the test's folder (the archive tools).
  void Shell(const std::string& command) {
    const std::string line = "cd '" + Path("") + "' && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }
  // A Python snippet, with `d` the test's folder.
  void Python(const std::string& code) {
    WriteWhole(Path("make.py"),
               "import zipfile, gzip, bz2, lzma, os\nd = " + Quote(Path("")) + "\n" + code);
    Shell("python3 make.py");
  }
  // A Python string literal of `s`.
  static std::string Quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\'' || c == '\\') {
        out += '\\';
        out += c;
      } else {
        out += c;
      }
    }
    return out + "'";
  }

  struct Result {
    ArchiveError prepared = ArchiveError::kNone;
    ArchiveError error = ArchiveError::kNone;
    IoResult read = kIoOk;
    std::string bytes;  // what the copy appended after its separator
    std::string inside;
    std::string leftOut;
    std::string member;
    std::string reason;
    CopyCounts counts;
  };
  // `meanwhile` runs between the archive's preparation and its copy (a file still being
  // written).
  Result Drop(const std::string& name, const std::function<void()>& meanwhile = {}) {
    Result r;
    File in;
    EXPECT_EQ(File::OpenReadRegular(Path(name), in), kIoOk);
    std::vector<unsigned char> head(kSniffSize);
    std::size_t got = 0;
    EXPECT_EQ(in.ReadAt(0, head.data(), head.size(), got), kIoOk);
    const ContentKind kind = SniffContent(head.data(), got);
    EXPECT_TRUE(IsArchive(kind)) << name;
    NoProgress progress;
    ArchiveSource source(in, kind, progress, Path(name));
    r.prepared = source.Prepare();
    r.member = source.member();
    r.reason = source.reason();
    if (r.prepared != ArchiveError::kNone) {
      r.error = r.prepared;
      return r;
    }
    r.inside = source.listed() ? InsideLine(source.names(), 79) : StreamInsideLine(kind);
    r.leftOut = LeftOutLine(source.leftOut(), 79);
    if (meanwhile) meanwhile();
    File out;
    std::remove(Path("out").c_str());
    EXPECT_EQ(File::CreateNew(Path("out"), out), kIoOk);
    r.counts.lines = 1;
    const CopyFailure failure = CopyMembers(source, out, "\r\n", r.counts, progress);
    r.read = failure.readCode;
    EXPECT_EQ(failure.writeCode, kIoOk);
    r.error = source.error();
    r.member = source.member();
    r.reason = source.reason();
    EXPECT_EQ(out.Close(), kIoOk);
    const std::string all = ReadWhole(Path("out"));
    r.bytes = all.size() >= 2 ? all.substr(2) : "<nothing>";
    return r;
  }
};

const std::string kCopied1 = "[Event \"One\"]\r\n1. e4 e5\r\n";

TEST_F(ArchiveSourceTest, ZipMembersChosenAndCopiedInOrder) {
  Python(
      "with zipfile.ZipFile(d + 'one.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('round1.pgn', " +
      Quote(kGame1) +
      ")\n"
      "with zipfile.ZipFile(d + 'several.zip', 'w') as z:\n"
      "  z.writestr('readme.txt', 'read me\\n')\n"
      "  z.writestr('b/Round2.PGN', " +
      Quote(kGame2) +
      ", zipfile.ZIP_BZIP2)\n"
      "  z.writestr('folder/', '')\n"
      "  z.writestr('a.pgn', " +
      Quote(kGame1) +
      ", zipfile.ZIP_LZMA)\n"
      "with zipfile.ZipFile(d + 'texts.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('notes.txt', 'no end')\n"
      "  z.writestr('logo.png', b'\\x89PNG\\r\\n\\x1a\\n\\0\\0\\0\\rIHDR')\n"
      "  z.writestr('inner.zip', b'PK\\x05\\x06' + bytes(18))\n"
      "  z.writestr('w.txt', '\\ufeffab\\r\\ncd'.encode('utf-16-le'))\n"
      "with zipfile.ZipFile(d + 'none.zip', 'w') as z:\n"
      "  z.writestr('logo.png', b'\\x89PNG\\r\\n\\x1a\\n\\0\\0\\0\\rIHDR')\n"
      "with zipfile.ZipFile(d + 'empty.zip', 'w') as z:\n"
      "  pass\n"
      "with zipfile.ZipFile(d + 'mark.zip', 'w') as z:\n"
      "  z.writestr('a.pgn', 'one\\x1atwo')\n"
      "  z.writestr('b.pgn', '')\n");
  const struct {
    std::string name;
    ArchiveError prepared;
    std::string bytes;
    std::string inside;
    std::uint64_t lines;
  } cases[] = {
      {"one.zip", ArchiveError::kNone, kCopied1, " Inside: round1.pgn", 3},
      {"several.zip", ArchiveError::kNone, kGame2 + kCopied1, " Inside: b/Round2.PGN, a.pgn", 5},
      {"texts.zip", ArchiveError::kNone, "no end\r\nab\r\ncd\r\n", " Inside: notes.txt, w.txt", 4},
      {"none.zip", ArchiveError::kNoMember, "", "", 1},
      {"empty.zip", ArchiveError::kNoMember, "", "", 1},
      // The end mark ends its member only; an empty member is one empty line.
      {"mark.zip", ArchiveError::kNone, "one\r\n\r\n", " Inside: a.pgn, b.pgn", 3},
  };
  for (const auto& c : cases) {
    const Result r = Drop(c.name);
    EXPECT_EQ(r.prepared, c.prepared) << c.name;
    EXPECT_EQ(r.read, kIoOk) << c.name;
    EXPECT_EQ(r.bytes, c.bytes) << c.name;
    EXPECT_EQ(r.inside, c.inside) << c.name;
    if (c.prepared == ArchiveError::kNone) {
      EXPECT_EQ(r.counts.lines, c.lines) << c.name;
    }
  }
}

// Every member is judged by its first bytes, whatever its name, and the system's own files
// never go in: in a zip, a 7z and a tar.gz alike.
TEST_F(ArchiveSourceTest, EveryMemberJudgedByItsFirstBytesAndSystemFilesLeftOut) {
  Python(R"(import tarfile, io, subprocess
game = b'[Event "One"]\n1. e4 e5\n'
apple = b'\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ' + bytes(3955)
export = b'DBX1' + bytes(100) + b'[Event "binary"]'
late = b'[Event "Late"]\n' + b'x' * (70000) + b'\x00end\n'
utf16nul = '\ufeffab'.encode('utf-16-le') + b'\x00\x00cd'
sets = {
  'mac': [('games.pgn', game), ('__MACOSX/._games.pgn', apple), ('__MACOSX/x/readme.txt', b'hi'),
          ('sub/._notes.pgn', apple), ('.DS_Store', b'\x00\x00\x00\x01Bud1'),
          ('pics/Thumbs.db', b'\xd0\xcf' + bytes(10)), ('Desktop.INI', b'[.ShellClassInfo]\n')],
  'export': [('Export.pgn', export), ('good.pgn', game), ('notes.txt', b'text\n'),
             ('logo.png', b'\x89PNG\r\n\x1a\n\x00\x00')],
  'onlybinary': [('Export.pgn', export), ('readme.txt', b'read me\n')],
  'late': [('late.pgn', late), ('w.pgn', utf16nul)],
  'many': [('r%02d.pgn' % i, export) for i in range(30)] + [('ok.pgn', game)],
}
for key, members in sets.items():
  with zipfile.ZipFile(d + key + '.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in members:
      z.writestr(name, data)
  buf = io.BytesIO()
  with tarfile.open(fileobj=buf, mode='w:gz') as t:
    for name, data in members:
      info = tarfile.TarInfo(name)
      info.size = len(data)
      t.addfile(info, io.BytesIO(data))
  open(d + key + '.tar.gz', 'wb').write(buf.getvalue())
  # The 7z from the zip's members, made in a folder of their own.
  os.makedirs(d + key, exist_ok=True)
  for name, data in members:
    os.makedirs(os.path.dirname(d + key + '/' + name), exist_ok=True)
    open(d + key + '/' + name, 'wb').write(data)
  subprocess.run(['7zz', 'a', '-bso0', '-bsp0', '../' + key + '.7z'] + [n for n, _ in members],
                 cwd=d + key, check=True)
)");
  const std::string lateCopied =
      "[Event \"Late\"]\r\n" + std::string(70000, 'x') + std::string(1, '\0') + "end\r\n";
  const struct {
    std::string key;
    ArchiveError error;
    std::string inside;
    std::string leftOut;
    std::string bytes;
  } cases[] = {
      // AppleDouble files, .DS_Store, Thumbs.db and desktop.ini: never listed, never appended.
      {"mac", ArchiveError::kNone, " Inside: games.pgn", "", kCopied1},
      // A binary named .pgn is left out, and so is any other binary, said so; a text member
      // is left out silently when .pgn members go in.
      {"export", ArchiveError::kNone, " Inside: good.pgn",
       " Left out: Export.pgn (not text), logo.png (not text)", kCopied1},
      // The .pgn members were all binaries: nothing is left to append.
      {"onlybinary", ArchiveError::kNoMember, "", "", ""},
      // A NUL after the first 64 KiB is a text's byte as in a dropped file; a UTF-16 member
      // with a NUL character is no text.
      {"late", ArchiveError::kNone, " Inside: late.pgn", " Left out: w.pgn (not text)", lateCopied},
      {"many", ArchiveError::kNone, " Inside: ok.pgn",
       " Left out: r00.pgn (not text), r01.pgn (not text) and 28 more", kCopied1},
  };
  for (const auto& c : cases) {
    for (const std::string format : {".zip", ".7z", ".tar.gz"}) {
      const std::string name = c.key + format;
      const Result r = Drop(name);
      EXPECT_EQ(r.error, c.error) << name;
      EXPECT_EQ(r.read, kIoOk) << name;
      if (c.error != ArchiveError::kNone) continue;
      EXPECT_EQ(r.inside, c.inside) << name;
      EXPECT_EQ(r.leftOut, c.leftOut) << name;
      EXPECT_EQ(r.bytes, c.bytes) << name;
    }
  }
}

TEST_F(ArchiveSourceTest, StreamsAndTarArchives) {
  WriteWhole(Path("g.pgn"), kGame1);
  WriteWhole(Path("readme.txt"), "hello\n");
  WriteWhole(Path("logo.png"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  Python(
      "open(d + 'g.pgn.gz', 'wb').write(gzip.compress(" + Quote(kGame1) +
      ".encode()))\n"
      "open(d + 'g.pgn.bz2', 'wb').write(bz2.compress(" +
      Quote(kGame1) +
      ".encode()))\n"
      "open(d + 'g.pgn.xz', 'wb').write(lzma.compress(" +
      Quote(kGame1) +
      ".encode()))\n"
      "open(d + 'two.pgn.gz', 'wb').write(gzip.compress(b'one\\n') + gzip.compress(b'two'))\n"
      "open(d + 'w.txt.gz', 'wb').write(gzip.compress('\\ufeffx\\ny'.encode('utf-16-be')))\n"
      "open(d + 'png.gz', 'wb').write(gzip.compress(b'\\x89PNG\\r\\n\\x1a\\n\\0\\0\\0\\rIHDR'))\n");
  Shell(
      "zstd -q g.pgn -o g.pgn.zst && pzstd -q g.pgn -o pz.pgn.zst && "
      "bsdtar -czf games.tar.gz readme.txt g.pgn logo.png && "
      "bsdtar -cf texts.tar logo.png readme.txt && bsdtar --zstd -cf none.tar.zst logo.png && "
      "bsdtar --format 7zip -cf g.7z readme.txt g.pgn");
  const struct {
    std::string name;
    ArchiveError error;
    std::string bytes;
    std::string inside;
  } cases[] = {
      {"g.pgn.gz", ArchiveError::kNone, kCopied1, " Inside: a gzip stream"},
      {"g.pgn.bz2", ArchiveError::kNone, kCopied1, " Inside: a bzip2 stream"},
      {"g.pgn.xz", ArchiveError::kNone, kCopied1, " Inside: an xz stream"},
      {"g.pgn.zst", ArchiveError::kNone, kCopied1, " Inside: a zstd stream"},
      // pzstd's frames each follow a skippable frame that gives their size.
      {"pz.pgn.zst", ArchiveError::kNone, kCopied1, " Inside: a zstd stream"},
      // Two gzip members one after the other: one stream.
      {"two.pgn.gz", ArchiveError::kNone, "one\r\ntwo\r\n", " Inside: a gzip stream"},
      {"w.txt.gz", ArchiveError::kNone, "x\r\ny\r\n", " Inside: a gzip stream"},
      {"png.gz", ArchiveError::kNoMember, "", ""},
      {"games.tar.gz", ArchiveError::kNone, kCopied1, " Inside: g.pgn"},
      // No .pgn member: the text members.
      {"texts.tar", ArchiveError::kNone, "hello\r\n", " Inside: readme.txt"},
      {"none.tar.zst", ArchiveError::kNoMember, "", ""},
      {"g.7z", ArchiveError::kNone, kCopied1, " Inside: g.pgn"},
  };
  for (const auto& c : cases) {
    const Result r = Drop(c.name);
    // Every member is judged before the copy.
    EXPECT_EQ(r.prepared, c.error) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.read, kIoOk) << c.name;
    if (c.error == ArchiveError::kNone) {
      EXPECT_EQ(r.bytes, c.bytes) << c.name;
    }
    EXPECT_EQ(r.inside, c.inside) << c.name;
  }
}

// The formats beyond the commonest, each recognised by its content: RAR 4 and 5 (compressed
// ones from libarchive's own test files, tests/content/data/README.md; a stored one made here),
// lzip and compress, a tar of before "ustar", .lzma headers of other properties and
// dictionaries, a zip64 archive whose old end record holds placeholders, a 7z of a member
// read from a pipe.
TEST_F(ArchiveSourceTest, MoreFormatsReadByTheirContent) {
  const std::string data = std::string(AMASSOR_SOURCE_DIR) + "/tests/content/data/";
  Shell("cp '" + data + "rar4-compressed.rar' '" + data + "rar5-compressed.rar' .");
  WriteWhole(Path("g.pgn"), kGame1);
  Python(R"(import struct, zlib
game = open(d + 'g.pgn', 'rb').read()
# A stored RAR 4 archive: the marker, the archive header, one file header and its bytes, the
# end block; each header's CRC the low 16 bits of the CRC-32 of its bytes after the CRC.
def block(body):
  return struct.pack('<H', zlib.crc32(body) & 0xFFFF) + body
main = block(struct.pack('<BHHHI', 0x73, 0, 13, 0, 0))
name = b'g.pgn'
head = struct.pack('<BHHIIBIIBBHI', 0x74, 0x8000, 32 + len(name), len(game), len(game), 3,
                   zlib.crc32(game), 0x5A210000, 29, 0x30, len(name), 0x81A4) + name
end = block(struct.pack('<BHH', 0x7B, 0x4000, 7))
open(d + 'stored.rar', 'wb').write(b'Rar!\x1a\x07\x00' + main + block(head) + game + end)
# .lzma streams of other properties and dictionaries.
for name, lc, lp, pb, dictionary in (('lp2', 0, 2, 0, 1 << 20), ('d4k', 3, 0, 2, 1 << 12),
                                     ('d3m', 3, 0, 2, 3 << 20)):
  f = [{'id': lzma.FILTER_LZMA1, 'lc': lc, 'lp': lp, 'pb': pb, 'dict_size': dictionary}]
  open(d + name + '.lzma', 'wb').write(lzma.compress(game, format=lzma.FORMAT_ALONE, filters=f))
# A zip64 archive: a zip64 end record and its locator before the old end record, whose disk
# numbers and counts are the placeholders.
with zipfile.ZipFile(d + 'small.zip', 'w') as z:
  z.writestr('g.pgn', game)
b = open(d + 'small.zip', 'rb').read()
e = b.rindex(b'PK\x05\x06')
entries, cd_size, cd_offset = struct.unpack('<HII', b[e + 10:e + 20])
record = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, entries, entries, cd_size,
                     cd_offset)
locator = struct.pack('<IIQI', 0x07064b50, 0, e, 1)
old = struct.pack('<IHHHHIIH', 0x06054b50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                  0xFFFFFFFF, 0)
open(d + 'zip64.zip', 'wb').write(b[:e] + record + locator + old)
open(d + 'parts64.zip', 'wb').write(b[:e] + record + struct.pack('<IIQI', 0x07064b50, 0, e, 3) + old)
)");
  Shell(
      "bsdtar --format raw --lzip -cf g.pgn.lz g.pgn && bsdtar --format raw -Z -cf g.pgn.Z g.pgn "
      "&& "
      "bsdtar --lzip -cf g.tar.lz g.pgn && bsdtar --format v7 -cf v7.tar g.pgn && "
      "7zz a -bso0 -bsp0 -sigames.pgn pipe.7z < g.pgn");
  const std::string html = "<!DOCTYPE HTML";  // how the RAR 4 archive's HTML files begin
  const struct {
    std::string name;
    ArchiveError error;
    std::string inside;
    std::string bytes;  // the first bytes appended
  } cases[] = {
      {"rar4-compressed.rar", ArchiveError::kNone,
       " Inside: LibarchiveAddingTest.html, testdir/test.txt and 1 more", ""},
      {"rar5-compressed.rar", ArchiveError::kNone, " Inside: cebula.txt",
       "Cebula\r\n\r\nCo innego cebula.\r\n"},
      {"stored.rar", ArchiveError::kNone, " Inside: g.pgn", kCopied1},
      {"g.pgn.lz", ArchiveError::kNone, " Inside: an lzip stream", kCopied1},
      {"g.pgn.Z", ArchiveError::kNone, " Inside: a compress stream", kCopied1},
      {"g.tar.lz", ArchiveError::kNone, " Inside: g.pgn", kCopied1},
      {"v7.tar", ArchiveError::kNone, " Inside: g.pgn", kCopied1},
      {"lp2.lzma", ArchiveError::kNone, " Inside: an lzma stream", kCopied1},
      {"d4k.lzma", ArchiveError::kNone, " Inside: an lzma stream", kCopied1},
      {"d3m.lzma", ArchiveError::kNone, " Inside: an lzma stream", kCopied1},
      {"zip64.zip", ArchiveError::kNone, " Inside: g.pgn", kCopied1},
      {"parts64.zip", ArchiveError::kMultiVolume, "", ""},
      {"pipe.7z", ArchiveError::kNone, " Inside: games.pgn", kCopied1},
  };
  for (const auto& c : cases) {
    const Result r = Drop(c.name);
    EXPECT_EQ(r.error, c.error) << c.name << " " << r.reason;
    EXPECT_EQ(r.read, kIoOk) << c.name;
    if (c.error != ArchiveError::kNone) continue;
    EXPECT_EQ(r.inside, c.inside) << c.name;
    EXPECT_EQ(r.bytes.substr(0, c.bytes.size()), c.bytes) << c.name;
    EXPECT_EQ(r.bytes.find('\0'), std::string::npos) << c.name;
  }
  // The RAR 4 archive's three files, its link and folders left out: the HTML files' lines.
  const Result rar4 = Drop("rar4-compressed.rar");
  EXPECT_EQ(rar4.bytes.rfind(html, 0), 0u) << rar4.bytes.substr(0, 40);
  EXPECT_NE(rar4.bytes.find("test text document\r\n" + html), std::string::npos);
}

// A zip member's name that does not say it is UTF-8 is in code page 437, the zip format's
// default (as Windows' "Send to compressed folder" writes them): shown and judged as such;
// one that says so, or carries a UTF-8 form of its own, is read as UTF-8.
TEST_F(ArchiveSourceTest, ZipNamesWithoutTheUtf8FlagAreCodePage437) {
  Python(R"(import struct
game = b'[Event "One"]\n1. e4 e5\n'
def cp437_zip(dst, names, extra=b''):
  # Written with ASCII stand-ins of the same length, then their bytes put in place.
  with zipfile.ZipFile(d + dst, 'w') as z:
    for i, name in enumerate(names):
      info = zipfile.ZipInfo('%0*d' % (len(name.encode('cp437')), i))
      info.extra = extra
      z.writestr(info, game)
  b = open(d + dst, 'rb').read()
  for i, name in enumerate(names):
    b = b.replace(('%0*d' % (len(name.encode('cp437')), i)).encode(), name.encode('cp437'))
  open(d + dst, 'wb').write(b)
cp437_zip('dos.zip', ['\u00dcbungspartien.PGN', 'caf\u00e9 \u00e0 minuit.txt'])
with zipfile.ZipFile(d + 'flagged.zip', 'w') as z:
  z.writestr('\u00dcbungspartien.pgn', game)
# The whole code page, as Python's codec reads it, for the table's test.
open(d + 'cp437.txt', 'wb').write(bytes(range(128, 256)).decode('cp437').encode('utf-8'))
)");
  const std::string high = [] {
    std::string b;
    for (int c = 128; c < 256; ++c) b += static_cast<char>(c);
    return b;
  }();
  EXPECT_EQ(Cp437ToUtf8(high), ReadWhole(Path("cp437.txt")));
  EXPECT_EQ(Cp437ToUtf8("plain.pgn"), "plain.pgn");
  Result r = Drop("dos.zip");
  EXPECT_EQ(r.inside,
            " Inside: \xC3\x9C"
            "bungspartien.PGN");
  EXPECT_EQ(r.bytes, kCopied1);
  r = Drop("flagged.zip");
  EXPECT_EQ(r.inside,
            " Inside: \xC3\x9C"
            "bungspartien.pgn");
}

TEST_F(ArchiveSourceTest, EncryptedCorruptTruncatedAndMultiVolume) {
  WriteWhole(Path("x.pgn"), kGame1);
  WriteWhole(Path("readme.txt"), "hello\n");
  std::string big;
  for (int i = 0; i < 4000; ++i) big += "[Event \"" + std::to_string(i * 7919) + "\"]\n1. e4\n";
  WriteWhole(Path("big.pgn"), big);
  Shell(
      "bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw -cf enc.zip "
      "readme.txt x.pgn && "
      "bsdtar --format zip -cf plain.zip big.pgn && gzip -c big.pgn > big.pgn.gz");
  const std::string zip = ReadWhole(Path("plain.zip"));
  const std::string gz = ReadWhole(Path("big.pgn.gz"));
  // A byte of the deflated data changed (its CRC no longer matches), the archives cut short.
  std::string corrupt = zip;
  corrupt[200] = static_cast<char>(corrupt[200] ^ 0x55);
  WriteWhole(Path("corrupt.zip"), corrupt);
  WriteWhole(Path("cut.zip"), zip.substr(0, zip.size() - 30));
  std::string corruptGz = gz;
  corruptGz[gz.size() - 6] = static_cast<char>(corruptGz[gz.size() - 6] ^ 1);  // its CRC
  WriteWhole(Path("corrupt.gz"), corruptGz);
  // Two gzip members, the first one's CRC or length wrong: the second one's trailer says nothing
  // of the first.
  WriteWhole(Path("corrupt-first.gz"), corruptGz + gz);
  std::string wrongLength = gz;
  wrongLength[gz.size() - 4] = static_cast<char>(wrongLength[gz.size() - 4] ^ 1);
  WriteWhole(Path("length-first.gz"), wrongLength + gz);
  WriteWhole(Path("cut.gz"), gz.substr(0, gz.size() / 2));
  // The last part of a split zip: its end record names disk 1.
  std::string part = zip;
  part[part.size() - 22 + 4] = 1;
  part[part.size() - 22 + 6] = 1;
  WriteWhole(Path("part.zip"), part);
  WriteWhole(Path("first.zip"), std::string("PK\x07\x08", 4) + zip);
  // Archives split into pieces by bytes: the first piece is the archive cut short, and only its
  // name tells it from a cut archive. A 7z cut anywhere before its header, or within it.
  Shell("bsdtar --format 7zip -cf big.7z big.pgn");
  const std::string seven = ReadWhole(Path("big.7z"));
  WriteWhole(Path("big.7z.001"), seven.substr(0, seven.size() / 2));
  WriteWhole(Path("cut.7z"), seven.substr(0, seven.size() / 2));
  WriteWhole(Path("header-cut.7z"), seven.substr(0, seven.size() - 10));
  WriteWhole(Path("header-cut.7z.001"), seven.substr(0, seven.size() - 10));
  WriteWhole(Path("plain.zip.001"), zip.substr(0, zip.size() / 2));
  // A whole archive so named is read as it is.
  WriteWhole(Path("whole.7z.001"), seven);

  Result r = Drop("enc.zip");
  EXPECT_EQ(r.prepared, ArchiveError::kEncrypted);
  EXPECT_EQ(r.member, "x.pgn");
  for (const char* name :
       {"part.zip", "first.zip", "big.7z.001", "header-cut.7z.001", "plain.zip.001"}) {
    EXPECT_EQ(Drop(name).prepared, ArchiveError::kMultiVolume) << name;
  }
  r = Drop("whole.7z.001");
  EXPECT_EQ(r.read, kIoOk);
  EXPECT_EQ(r.bytes.size(), big.size() + 8000);  // its 8000 lines end in CR LF
  for (const char* name : {"corrupt.zip", "cut.zip", "corrupt.gz", "corrupt-first.gz",
                           "length-first.gz", "cut.gz", "cut.7z", "header-cut.7z"}) {
    r = Drop(name);
    EXPECT_EQ(r.error, ArchiveError::kDamaged) << name;
  }
}

// A compressed file that grows after the drop began (another gzip member, more tar members) is
// copied as it was: the stream read again for its text members sees the same bytes too.
TEST_F(ArchiveSourceTest, AFileThatGrowsIsReadToItsSizeAtTheStart) {
  WriteWhole(Path("readme.txt"), "hello\n");
  WriteWhole(Path("more.txt"), "more\n");
  Python("open(d + 'g.pgn.gz', 'wb').write(gzip.compress(" + Quote(kGame1) +
         ".encode()))\n"
         "open(d + 'tail.gz', 'wb').write(gzip.compress(" +
         Quote(kGame2) + ".encode()))\n");
  Shell("bsdtar -cf texts.tar readme.txt && bsdtar -cf more.tar more.txt");
  const auto grow = [this](const char* name, const char* tail) {
    return [this, name, tail] { AppendBytes(Path(name), ReadWhole(Path(tail))); };
  };
  Result r = Drop("g.pgn.gz", grow("g.pgn.gz", "tail.gz"));
  EXPECT_EQ(r.read, kIoOk);
  EXPECT_EQ(r.bytes, kCopied1);
  r = Drop("texts.tar", grow("texts.tar", "more.tar"));
  EXPECT_EQ(r.read, kIoOk);
  EXPECT_EQ(r.bytes, "hello\r\n");
}

TEST_F(ArchiveSourceTest, ADeclaredWindowOverTheLimitIsRefused) {
  WriteWhole(Path("x.pgn"), kGame1);
  Python("data = " + Quote(kGame1) +
         ".encode()\n"
         "big = [{'id': lzma.FILTER_LZMA2, 'dict_size': 192 << 20}]\n"
         "small = [{'id': lzma.FILTER_LZMA2, 'dict_size': 64 << 20}]\n"
         "open(d + 'big.xz', 'wb').write(lzma.compress(data, filters=big))\n"
         "open(d + 'small.xz', 'wb').write(lzma.compress(data, filters=small))\n"
         "open(d + 'big.lzma', 'wb').write(lzma.compress(data, format=lzma.FORMAT_ALONE, "
         "filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 192 << 20}]))\n");
  Shell("zstd -q --long=28 x.pgn -o big.zst");
  EXPECT_EQ(Drop("big.xz").prepared, ArchiveError::kWindow);
  EXPECT_EQ(Drop("small.xz").bytes, kCopied1);
  // zstd declares its window in the frame; the decoder refuses one over 128 MiB. A small input
  // gets a small window whatever --long asks, so the frame is made by hand: window log 28.
  std::string frame("\x28\xB5\x2F\xFD\x00", 5);
  frame += static_cast<char>((28 - 10) << 3);
  frame += std::string("\x01\x00\x00", 3);  // a last raw block of 0 bytes
  WriteWhole(Path("window.zst"), frame);
  EXPECT_EQ(Drop("window.zst").error, ArchiveError::kWindow);
  // An .lzma header no reader takes (libarchive's largest dictionary is 128 MiB): no archive.
  const std::string lzma = ReadWhole(Path("big.lzma"));
  EXPECT_EQ(SniffContent(reinterpret_cast<const unsigned char*>(lzma.data()), lzma.size()),
            ContentKind::kBinary);
}

// The window (or PPMd model) a 7z coder or a zip member declares: at most 128 MiB is read,
// more is a read fault before anything is decoded with it. The archives are small valid ones
// made here whose declared sizes are then changed (a larger window than the data needs decodes
// the same bytes), so the limit alone tells the two sides apart.
TEST_F(ArchiveSourceTest, A7zCoderOrZipMemberDeclaringMoreThanTheLimitIsRefused) {
  WriteWhole(Path("x.pgn"), kGame1);
  Shell(
      "for c in lzma1 lzma2 ppmd; do "
      "bsdtar --format 7zip --options 7zip:compression=$c -cf $c.7z x.pgn || exit 1; done && "
      "7zz a -bso0 -bsp0 -tzip -mm=PPMd zppmd.zip x.pgn");
  Python(R"(import struct, zlib
data = open(d + 'x.pgn', 'rb').read()
MiB = 1 << 20

# A 7z whose coder properties (after `coder`, its id and the properties' size) are `props`;
# the header's and the start header's CRCs made to match again.
def seven(src, dst, coder, props):
  b = bytearray(open(d + src, 'rb').read())
  off, size = struct.unpack('<QQ', b[12:28])
  h = 32 + off
  assert b[h] == 1  # a plain header
  at = b.index(coder, h) + len(coder)
  b[at:at + len(props)] = props
  b[28:32] = struct.pack('<I', zlib.crc32(b[h:h + size]))
  b[8:12] = struct.pack('<I', zlib.crc32(b[12:32]))
  open(d + dst, 'wb').write(b)

for name, dictionary in (('lzma-128', 128 * MiB), ('lzma-over', 128 * MiB + 1)):
  seven('lzma1.7z', name + '.7z', b'\x23\x03\x01\x01\x05', b'\x5d' + struct.pack('<I', dictionary))
# LZMA2's one byte: 30 is 128 MiB, 31 192 MiB.
seven('lzma2.7z', 'lzma2-128.7z', b'\x21\x21\x01', b'\x1e')
seven('lzma2.7z', 'lzma2-over.7z', b'\x21\x21\x01', b'\x1f')
for name, size in (('ppmd-128', 128 * MiB), ('ppmd-over', 128 * MiB + 4)):
  seven('ppmd.7z', name + '.7z', b'\x23\x03\x04\x01\x05', b'\x06' + struct.pack('<I', size))

# A zip's LZMA member: its properties follow 4 bytes of versions and size.
with zipfile.ZipFile(d + 'lzma.zip', 'w', zipfile.ZIP_LZMA) as z:
  z.writestr('x.pgn', data)
for name, dictionary in (('zlzma-128', 128 * MiB), ('zlzma-over', 128 * MiB + 1)):
  b = bytearray(open(d + 'lzma.zip', 'rb').read())
  at = 30 + struct.unpack('<HH', b[26:30])[0] + struct.unpack('<HH', b[26:30])[1] + 5
  b[at:at + 4] = struct.pack('<I', dictionary)
  open(d + name + '.zip', 'wb').write(b)

# A zip of one member as it stands, with the method given (95 xz, 98 PPMd).
def zip_of(dst, method, packed):
  crc = zlib.crc32(data)
  local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, method, 0, 0, crc, len(packed),
                      len(data), 5, 0) + b'x.pgn'
  central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 63, 63, 0, method, 0, 0, crc,
                        len(packed), len(data), 5, 0, 0, 0, 0, 0, 0) + b'x.pgn'
  end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central),
                    len(local) + len(packed), 0)
  open(d + dst, 'wb').write(local + packed + central + end)

# An xz stream with its first block's LZMA2 window byte changed, the block header's CRC
# made to match.
def xz(bits):
  x = bytearray(lzma.compress(data, filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 16}]))
  size = (x[12] + 1) * 4
  at = x.index(b'\x21\x01', 13, 12 + size) + 2
  x[at] = bits
  x[12 + size - 4:12 + size] = struct.pack('<I', zlib.crc32(bytes(x[12:12 + size - 4])))
  return bytes(x)

zip_of('zxz-128.zip', 95, xz(30))
zip_of('zxz-over.zip', 95, xz(31))
# PPMd8 parameters: order 6, (m + 1) MiB of model, restore 0; what follows is never decoded.
zip_of('zppmd-over.zip', 98, struct.pack('<H', 5 | (128 << 4)) + b'\0' * 16)
)");
  const struct {
    const char* name;
    bool read;  // read (at or under the limit), else a read fault
  } cases[] = {
      {"lzma-128.7z", true},    {"lzma-over.7z", false}, {"lzma2-128.7z", true},
      {"lzma2-over.7z", false}, {"ppmd.7z", true},       {"ppmd-128.7z", true},
      {"ppmd-over.7z", false},  {"zlzma-128.zip", true}, {"zlzma-over.zip", false},
      {"zxz-128.zip", true},    {"zxz-over.zip", false}, {"zppmd-over.zip", false},
      {"zppmd.zip", true},
  };
  for (const auto& c : cases) {
    // A 7z's PPMd model is refused by the patched reader of the program's own libarchive.
    if (!kOwnLibarchive && std::string(c.name) == "ppmd-over.7z") continue;
    const Result r = Drop(c.name);
    if (c.read) {
      EXPECT_EQ(r.prepared, ArchiveError::kNone) << c.name;
      EXPECT_EQ(r.read, kIoOk) << c.name;
      EXPECT_EQ(r.bytes, kCopied1) << c.name;
    } else {
      EXPECT_EQ(r.error, ArchiveError::kWindow) << c.name << " " << r.reason;
    }
  }
  if (!kOwnLibarchive) {
    GTEST_SKIP() << "ppmd-over.7z not tried: the system's libarchive allocates a 7z's PPMd model "
                    "over 128 MiB (the program's own static one refuses it)";
  }
}

TEST_F(ArchiveSourceTest, MembersReadPastStillGiveTheSignalChecksHoweverWellTheyCompress) {
  WriteWhole(Path("g.pgn"), kGame1);
  WriteWhole(Path("b.pgn"), kGame1);
  const struct {
    const char* what;
    const char* make;
    const char* archive;
    ContentKind kind;
    std::string copied;
  } cases[] = {
      // 64 MiB of zeros before the game compress to a few dozen KiB.
      {"zeros read past",
       "head -c 67108864 /dev/zero > zeros.bin && "
       "bsdtar -czf big.tar.gz zeros.bin g.pgn && rm zeros.bin",
       "big.tar.gz", ContentKind::kGzip, kCopied1},
      // The first member ends at its 0x1A after one line; in one solid 7z block the 64 MiB
      // behind it are decoded to reach the second member.
      {"the rest after an end mark",
       "{ printf 'x\\n\\032'; yes 1. e4 e5 2. Nf3 Nc6 | head -c 67108864; } > a.pgn && "
       "bsdtar --format 7zip -cf marked.7z a.pgn b.pgn && rm a.pgn",
       "marked.7z", ContentKind::kSevenZip, "x\r\n" + kCopied1},
  };
  for (const auto& c : cases) {
    Shell(c.make);
    File in;
    ASSERT_EQ(File::OpenReadRegular(Path(c.archive), in), kIoOk) << c.what;
    NoProgress progress;
    ArchiveSource source(in, c.kind, progress);
    ASSERT_EQ(source.Prepare(), ArchiveError::kNone) << c.what;
    File out;
    ASSERT_EQ(File::CreateNew(Path("out"), out), kIoOk) << c.what;
    CopyCounts counts;
    const CopyFailure failure = CopyMembers(source, out, "", counts, progress);
    EXPECT_FALSE(failure.failed()) << c.what;
    // No MiB read past without a check: one after each of the first 63.
    EXPECT_GE(progress.checks, 63) << c.what;
    EXPECT_EQ(out.Close(), kIoOk);
    EXPECT_EQ(ReadWhole(Path("out")), c.copied) << c.what;
    ASSERT_EQ(::unlink(Path("out").c_str()), 0);
  }
}

TEST_F(ArchiveSourceTest, LookingForTextMembersGivesTheSignalChecksToo) {
  // No .pgn member: every member's first bytes are looked at before the question, and in one
  // solid 7z block the 64 MiB of the first member are decoded to reach the second.
  WriteWhole(Path("b.txt"), "hello\n");
  Shell(
      "yes 1. e4 e5 2. Nf3 Nc6 | head -c 67108864 > a.txt && "
      "bsdtar --format 7zip -cf texts.7z a.txt b.txt && rm a.txt");
  File in;
  ASSERT_EQ(File::OpenReadRegular(Path("texts.7z"), in), kIoOk);
  NoProgress progress;
  ArchiveSource source(in, ContentKind::kSevenZip, progress);
  ASSERT_EQ(source.Prepare(), ArchiveError::kNone);
  EXPECT_EQ(source.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_GE(progress.checks, 63);
}

// A quarter of a million empty members, each one empty line: in a zip of stored members, a 7z
// of empty files and a tar.gz, named .pgn or not (then every member is a text member). The
// output buffer is written out between them however few bytes each adds.
TEST_F(ArchiveSourceTest, AQuarterMillionEmptyMembersAreEachOneEmptyLine) {
  const std::size_t count = 262144;
  for (const char* kind : {"zip", "7z", "tar.gz"}) {
    for (const char* suffix : {".pgn", ".txt"}) {
      const std::string name = std::string("empty") + suffix + "." + kind;
      Shell("python3 '" AMASSOR_SOURCE_DIR "/tests/support/hostile_archives.py' empty-members " +
            std::string(kind) + " " + std::to_string(count) + " " + suffix + " " + name);
      const Result r = Drop(name);
      EXPECT_EQ(r.prepared, ArchiveError::kNone) << name;
      EXPECT_EQ(r.read, kIoOk) << name;
      EXPECT_EQ(r.counts.lines, count + 1) << name;
      std::string expected;
      for (std::size_t i = 0; i < count; ++i) expected += "\r\n";
      EXPECT_TRUE(r.bytes == expected) << name << ": " << r.bytes.size() << " bytes";
      if (std::string(kind) != "tar.gz") {
        EXPECT_EQ(r.inside.rfind(std::string(" Inside: 000000") + suffix + ", 000001", 0), 0u)
            << r.inside;
      }
      ASSERT_EQ(::unlink(Path(name).c_str()), 0);
    }
  }
}

// Builds one of tests/support/hostile_archives.py's archives in the test's folder.
std::string Hostile(const std::string& arguments) {
  return "python3 '" AMASSOR_SOURCE_DIR "/tests/support/hostile_archives.py' " + arguments;
}

// What libarchive, its libraries and the reader's own lists take is held to one budget: an
// index or a header field that needs more is refused as such (not a read fault), before the
// memory is taken, while a stream of many members, read in constant memory, still goes in.
// Every counted byte is given back when the reading ends.
TEST_F(ArchiveSourceTest, OneMemoryBudgetHoldsTheReaderAndItsLists) {
  if (!kArchiveAllocationsCounted) {
    GTEST_SKIP() << "needs the counting allocator of the static archive libraries; a build with "
                    "the system's libarchive holds the budget by a limit on the process's data";
  }
  const std::uint64_t MiB = 1024 * 1024;
  Shell(Hostile("7z-entries 20000000 entries.7z") + " && " + Hostile("gzip-name 8000000 name.gz") +
        " && " + Hostile("empty-members zip 262144 .pgn members.zip") + " && " +
        Hostile("empty-members 7z 262144 .pgn members.7z") + " && " +
        Hostile("empty-members tar.gz 262144 .pgn members.tar.gz"));
  const struct {
    const char* name;
    std::uint64_t budget;  // 0: the program's own
    ArchiveError prepared;
  } cases[] = {
      // A 12 KiB 7z whose header lists 20 million files.
      {"entries.7z", 0, ArchiveError::kNoMemory},
      // A gzip header's file name of 8 MB, against a budget of 16 MiB.
      {"name.gz", 16 * MiB, ArchiveError::kNoMemory},
      {"name.gz", 0, ArchiveError::kNone},
      // The index of a quarter of a million members (libarchive's and the reader's lists).
      {"members.zip", 16 * MiB, ArchiveError::kNoMemory},
      {"members.7z", 16 * MiB, ArchiveError::kNoMemory},
      {"members.zip", 0, ArchiveError::kNone},
      // A tar is listed as an index is, its names held for the Inside line.
      {"members.tar.gz", 16 * MiB, ArchiveError::kNoMemory},
      {"members.tar.gz", 0, ArchiveError::kNone},
  };
  for (const auto& c : cases) {
    ArchiveMemory::SetBudgetForTesting(c.budget);
    const std::string label =
        std::string(c.name) + " in " + std::to_string(c.budget / MiB) + " MiB";
    {
      File in;
      ASSERT_EQ(File::OpenReadRegular(Path(c.name), in), kIoOk);
      std::vector<unsigned char> head(kSniffSize);
      std::size_t got = 0;
      ASSERT_EQ(in.ReadAt(0, head.data(), head.size(), got), kIoOk);
      NoProgress progress;
      ArchiveSource source(in, SniffContent(head.data(), got), progress, Path(c.name));
      EXPECT_EQ(source.Prepare(), c.prepared) << label;
      EXPECT_LE(ArchiveMemory::peak(), c.budget == 0 ? kArchiveMemoryBudget : c.budget) << label;
      if (c.prepared == ArchiveError::kNone && source.listed()) {
        // The reader's lists are counted while they are kept: the index's members, and the
        // names for the Inside line (each list at least a string per member).
        std::uint64_t names = 0;
        for (const std::string& n : source.names()) names += sizeof n + n.size();
        EXPECT_GE(ArchiveMemory::inUse(), 2 * names) << label;
      }
      if (c.prepared == ArchiveError::kNone) {
        File out;
        std::remove(Path("out").c_str());
        ASSERT_EQ(File::CreateNew(Path("out"), out), kIoOk);
        CopyCounts counts;
        EXPECT_FALSE(CopyMembers(source, out, "", counts, progress).failed()) << label;
        EXPECT_GE(counts.lines, 1u) << label;
      }
    }
    EXPECT_EQ(ArchiveMemory::inUse(), 0u) << label;
  }
  ArchiveMemory::SetBudgetForTesting(0);
}

// Progress whose end is pending from the first time the reader asks: Check then ends the
// program, as the console does with a pending Ctrl+C or termination signal.
class EndingProgress final : public CopyProgress {
 public:
  void Thousand() override {}
  void Check() override {
    if (asked) EndProgram(kExitInterrupted, WindowAfter::closed);
  }
  bool EndPending() override {
    asked = true;
    return true;
  }
  bool asked = false;
};

// An end of the program pending while an index is read in memory: the counting allocator
// refuses from then on, and the reading ends as the end says (not as a read fault or a lack of
// memory), whichever reader was busy.
TEST_F(ArchiveSourceTest, AnEndPendingWhileAnIndexIsReadEndsTheReadingAsTheEndSays) {
  if (!kArchiveAllocationsCounted) {
    GTEST_SKIP() << "needs the counting allocator of the static archive libraries; a build with "
                    "the system's libarchive holds the budget by a limit on the process's data";
  }
  Shell(Hostile("7z-entries 1000000 entries.7z") + " && " +
        Hostile("empty-members zip 262144 .pgn members.zip"));
  for (const char* name : {"entries.7z", "members.zip"}) {
    File in;
    ASSERT_EQ(File::OpenReadRegular(Path(name), in), kIoOk);
    EndingProgress progress;
    ArchiveSource source(in, name[0] == 'e' ? ContentKind::kSevenZip : ContentKind::kZip, progress,
                         Path(name));
    bool ended = false;
    try {
      (void)source.Prepare();
    } catch (const ProgramEnd& end) {
      ended = end.exitCode == kExitInterrupted;
    }
    EXPECT_TRUE(ended) << name;
    EXPECT_TRUE(progress.asked) << name;
    EXPECT_TRUE(ArchiveMemory::refusedForEnd()) << name;
  }
}

TEST(InsideLineTest, NamesCutAtTheLinesEnd) {
  const std::vector<std::string> few = {"a.pgn", "b.pgn"};
  EXPECT_EQ(InsideLine(few, 79), " Inside: a.pgn, b.pgn");
  std::vector<std::string> many;
  for (int i = 1; i <= 30; ++i) many.push_back("round" + std::to_string(i) + ".pgn");
  const std::string line = InsideLine(many, 79);
  EXPECT_LE(line.size(), 79u);
  EXPECT_EQ(line.rfind(" Inside: round1.pgn, round2.pgn, ", 0), 0u) << line;
  EXPECT_NE(line.find(" and "), std::string::npos);
  EXPECT_EQ(line.substr(line.size() - 5), " more");
  const std::vector<std::string> longName = {std::string(200, 'x') + ".pgn", "b.pgn"};
  const std::string cut = InsideLine(longName, 79);
  EXPECT_LE(cut.size(), 79u);
  EXPECT_EQ(cut.substr(cut.size() - 11), " and 1 more");
  EXPECT_EQ(StreamInsideLine(ContentKind::kZstd), " Inside: a zstd stream");
}

}  // namespace
}  // namespace amassor
