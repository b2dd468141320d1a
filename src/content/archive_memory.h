// The one memory budget of a drop's archive reading. libarchive and the compression libraries
// it is built with (zlib, bzip2, liblzma, zstd) take their memory through the counting
// allocator below (their malloc, calloc, realloc, free and strdup are renamed to it when they
// are built: scripts/build-archive-libs), and the reader's own lists of an archive's members
// and names are charged to the same count. An allocation that would take the count past the
// budget is refused before it is made, as is every allocation while an end of the program
// (Ctrl+C, a closed window, a termination signal) is pending, so that a reader busy in memory
// gives up at once.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace amassor {

// The largest window (dictionary, or PPMd model) a compressed stream, 7z coder or zip member
// may declare: more is a read fault before anything is decoded with it. The liblzma decoders
// take it from here (content/lzma_limits.h); libarchive's PPMd readers are built with the same
// number (scripts/build-archive-libs).
inline constexpr std::uint64_t kMaxDeclaredWindow = 128ull * 1024 * 1024;
// Beyond the window: an archive's index, its names, the readers' own state and buffers.
inline constexpr std::uint64_t kArchiveIndexAllowance = 64ull * 1024 * 1024;
// All a drop's archive reading may hold at once.
inline constexpr std::uint64_t kArchiveMemoryBudget = kMaxDeclaredWindow + kArchiveIndexAllowance;
// Where the archive libraries do not take their memory through the counting allocator (a build
// with the system's libarchive), the budget is held by a limit on the process's data: the
// budget and this much for the rest of the program.
inline constexpr std::uint64_t kProgramDataAllowance = 64ull * 1024 * 1024;
// Whether the archive libraries' allocations are counted (the static build's are).
#if defined(AMASSOR_SYSTEM_LIBARCHIVE)
inline constexpr bool kArchiveAllocationsCounted = false;
#else
inline constexpr bool kArchiveAllocationsCounted = true;
#endif

// What the counting allocator tells of the reading that runs.
class ArchiveMemory {
 public:
  // Told whether an end of the program is pending; it must not end the program itself (it is
  // called from inside the C libraries). Asked at most every few milliseconds.
  using EndPending = bool (*)(void* context);

  // For the life of one reading: the end check, and the refusals counted afresh.
  class Scope {
   public:
    Scope(EndPending endPending, void* context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  // Charges `bytes` of the reader's own lists to the count; false (nothing charged, the
  // refusal noted) when they do not fit or an end is pending.
  static bool Take(std::size_t bytes);
  // Gives back what Take charged.
  static void Give(std::size_t bytes);

  // Whether an allocation was refused since the scope began because the budget is spent, or
  // because an end of the program was pending.
  static bool refusedForBudget();
  static bool refusedForEnd();
  // What is counted now, and the most counted since the scope began (for the benchmarks).
  static std::uint64_t inUse();
  static std::uint64_t peak();

  // Where the archive libraries' allocations are not counted (a build with the system's
  // libarchive), limits the process's data to the budget and kProgramDataAllowance, so that an
  // archive that needs more fails to read rather than taking the machine's memory. For the
  // program's start (never in a sanitizer build); nothing where they are counted.
  static void LimitTheProcessWhereUncounted();

  // Where libarchive's fatal internal error (its answer to a failed allocation in its string
  // and entry functions, which would end the process) jumps back to: the setjmp point of the
  // call into libarchive under way, nullptr when there is none. The jump leaves only C frames.
  static void SetReturnPoint(std::jmp_buf* point);

  // Test hook: a smaller budget (0: the real one back).
  static void SetBudgetForTesting(std::uint64_t bytes);
};

}  // namespace amassor

// The counting allocator the archive libraries are linked against.
extern "C" {
void* amassor_counted_malloc(std::size_t size);
void* amassor_counted_calloc(std::size_t count, std::size_t size);
void* amassor_counted_realloc(void* block, std::size_t size);
void amassor_counted_free(void* block);
char* amassor_counted_strdup(const char* text);
wchar_t* amassor_counted_wcsdup(const wchar_t* text);
// Where a library calls the C runtime's strdup and wcsdup through a DLL's import table (the
// Windows build calls _strdup and _wcsdup so), its import pointers are renamed to these.
extern char* (*__imp_amassor_counted_strdup)(const char*);
extern wchar_t* (*__imp_amassor_counted_wcsdup)(const wchar_t*);
// libarchive's own, replaced: jumps to the return point (see SetReturnPoint); with none, ends
// the process as libarchive's would.
[[noreturn]] void __archive_errx(int code, const char* message);
}
