// The counting allocator and the budget of a drop's archive reading (content/archive_memory.h).
// Each block carries its size in a header in front of it, so that free and realloc know what
// they give back; the blocks themselves come from the C library's allocator.
#include "content/archive_memory.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/process.h"

namespace amassor {

namespace {

// The header keeps the block after it aligned as malloc's own blocks are.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                    ? alignof(std::max_align_t)
                                    : 16;
// How often the end check is asked (a poll of the terminal, where there is one).
constexpr auto kEndCheckInterval = std::chrono::milliseconds(20);

// The counts, flags and hooks shared by the counted allocation functions, Take and Give, and the
// Scope. They are plain fields without a lock, so allocations must come from one thread at a time.
struct State {
  std::uint64_t budget = kArchiveMemoryBudget;
  std::uint64_t inUse = 0;
  std::uint64_t peak = 0;
  bool refusedForBudget = false;
  bool refusedForEnd = false;
  bool endPending = false;
  ArchiveMemory::EndPending endCheck = nullptr;
  void* endContext = nullptr;
  std::chrono::steady_clock::time_point checkedAt{};
  std::jmp_buf* returnPoint = nullptr;
};

State& S() {
  static State state;
  return state;
}

// Whether `bytes` more may be taken; notes a refusal.
bool Admit(std::uint64_t bytes) {
  State& s = S();
  // Once the check has said yes it is not asked again: the answer holds until a Scope begins or
  // ends, and each Admit until then is refused.
  if (!s.endPending && s.endCheck != nullptr) {
    const auto now = std::chrono::steady_clock::now();
    if (now - s.checkedAt >= kEndCheckInterval) {
      s.checkedAt = now;
      s.endPending = s.endCheck(s.endContext);
    }
  }
  if (s.endPending) {
    s.refusedForEnd = true;
    return false;
  }
  // Compared by subtraction because a sum could wrap; the first test keeps `budget - bytes` from
  // going below zero. With a budget of 100 and 90 in use, 10 more pass (90 > 90 is false) and 20
  // are refused (90 > 80).
  if (bytes > s.budget || s.inUse > s.budget - bytes) {
    s.refusedForBudget = true;
    return false;
  }
  s.inUse += bytes;
  if (s.inUse > s.peak) s.peak = s.inUse;
  return true;
}

void Release(std::uint64_t bytes) {
  State& s = S();
  s.inUse = bytes > s.inUse ? 0 : s.inUse - bytes;
}

unsigned char* Base(void* block) { return static_cast<unsigned char*>(block) - kHeader; }

std::size_t SizeOf(void* block) {
  std::size_t size;
  std::memcpy(&size, Base(block), sizeof size);
  return size;
}

// Stores the size that SizeOf reads back and steps over the header. The result is not a pointer
// std::free can take: Base has to step back first.
void* Finish(unsigned char* base, std::size_t size) {
  std::memcpy(base, &size, sizeof size);
  return base + kHeader;
}

}  // namespace

ArchiveMemory::Scope::Scope(EndPending endPending, void* context) {
  ReturnLargeBlocksAtOnce();
  State& s = S();
  s.endCheck = endPending;
  s.endContext = context;
  s.endPending = false;
  s.refusedForBudget = false;
  s.refusedForEnd = false;
  // `inUse` is not reset, since blocks taken before the scope are still to be given back; the peak
  // starts from them.
  s.peak = s.inUse;
  s.checkedAt = std::chrono::steady_clock::now();
}

ArchiveMemory::Scope::~Scope() {
  State& s = S();
  // Nothing may be asked through the context once the reading is over. The refusal flags stay, so
  // the cause can still be read afterwards.
  s.endCheck = nullptr;
  s.endContext = nullptr;
  s.endPending = false;
}

bool ArchiveMemory::Take(std::size_t bytes) { return Admit(bytes); }
void ArchiveMemory::Give(std::size_t bytes) { Release(bytes); }
bool ArchiveMemory::refusedForBudget() { return S().refusedForBudget; }
bool ArchiveMemory::refusedForEnd() { return S().refusedForEnd; }
std::uint64_t ArchiveMemory::inUse() { return S().inUse; }
std::uint64_t ArchiveMemory::peak() { return S().peak; }

void ArchiveMemory::LimitTheProcessWhereUncounted() {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory needs more
  if (!kArchiveAllocationsCounted) LimitDataTo(kArchiveMemoryBudget + kProgramDataAllowance);
#endif
}

void ArchiveMemory::SetReturnPoint(std::jmp_buf* point) { S().returnPoint = point; }

void ArchiveMemory::SetBudgetForTesting(std::uint64_t bytes) {
  S().budget = bytes == 0 ? kArchiveMemoryBudget : bytes;
}

}  // namespace amassor

using amassor::Admit;
using amassor::Base;
using amassor::Finish;
using amassor::kHeader;
using amassor::Release;
using amassor::S;
using amassor::SizeOf;

extern "C" {

void* amassor_counted_malloc(std::size_t size) {
  // The first test keeps the sum from wrapping to a small number that Admit would let pass. With a
  // 16-byte header, a request for 100 bytes is charged as 116.
  if (size > SIZE_MAX - kHeader || !Admit(size + kHeader)) {
    errno = ENOMEM;
    return nullptr;
  }
  auto* base = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (base == nullptr) {
    Release(size + kHeader);
    errno = ENOMEM;
    return nullptr;
  }
  return Finish(base, size);
}

void* amassor_counted_calloc(std::size_t count, std::size_t size) {
  // The limit leaves room for the header too; a zero `size` must skip the division.
  if (size != 0 && count > (SIZE_MAX - kHeader) / size) {
    errno = ENOMEM;
    return nullptr;
  }
  const std::size_t bytes = count * size;
  void* block = amassor_counted_malloc(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void* amassor_counted_realloc(void* block, std::size_t size) {
  if (block == nullptr) return amassor_counted_malloc(size);
  if (size == 0) {
    amassor_counted_free(block);
    return nullptr;
  }
  const std::size_t old = SizeOf(block);
  // Only growth is charged: from 100 to 300 bytes asks for 200, the header being counted already.
  // Shrinking asks nothing, so it goes on even while an end is pending. After a refusal the old
  // block is untouched and still the caller's.
  if (size > SIZE_MAX - kHeader || (size > old && !Admit(size - old))) {
    errno = ENOMEM;
    return nullptr;
  }
  auto* base = static_cast<unsigned char*>(std::realloc(Base(block), size + kHeader));
  if (base == nullptr) {
    if (size > old) Release(size - old);
    errno = ENOMEM;
    return nullptr;
  }
  // Given back only once the smaller block exists; until Finish rewrites it, the header still
  // holds the old size.
  if (size < old) Release(old - size);
  return Finish(base, size);
}

void amassor_counted_free(void* block) {
  if (block == nullptr) return;
  Release(SizeOf(block) + kHeader);
  std::free(Base(block));
}

char* amassor_counted_strdup(const char* text) {
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(amassor_counted_malloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

wchar_t* amassor_counted_wcsdup(const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  if (length >= SIZE_MAX / sizeof(wchar_t)) return nullptr;
  auto* copy = static_cast<wchar_t*>(amassor_counted_malloc((length + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::memcpy(copy, text, (length + 1) * sizeof(wchar_t));
  return copy;
}

// A call through an import table loads its target from a pointer, so a variable holding the
// function's address serves.
char* (*__imp_amassor_counted_strdup)(const char*) = amassor_counted_strdup;
wchar_t* (*__imp_amassor_counted_wcsdup)(const wchar_t*) = amassor_counted_wcsdup;

void __archive_errx(int code, const char* message) {
  std::jmp_buf* const point = amassor::S().returnPoint;
  if (point != nullptr) {
    // Cleared first, so that a point serves one jump: a further error with no new SetReturnPoint
    // ends the process rather than jumping to a frame that may be gone.
    amassor::S().returnPoint = nullptr;
    std::longjmp(*point, 1);
  }
  std::fprintf(stderr, "Fatal Internal Error in libarchive: %s\n", message);
  std::exit(code);
}

}  // extern "C"
