#include "store/containers/BulkBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// below this the heap serves: its pages are mostly present already
constexpr size_t MapFrom = size_t(4) << 20;

} // namespace

void MakePresent(void* Data, size_t Bytes) noexcept {
  if (!Data || Bytes == 0) return;
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(Data) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(Data) + Bytes;
  madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_POPULATE_WRITE);
}

void* AllocateHugeAligned(size_t& Bytes, size_t Alignment) {
  void* p;
  if (Bytes >= HugePageBytes) {
    Bytes = (Bytes + HugePageBytes - 1) & ~(HugePageBytes - 1);
    p = std::aligned_alloc(HugePageBytes, Bytes);
    if (p) madvise(p, Bytes, MADV_HUGEPAGE);
  } else {
    // aligned_alloc wants a size that is a multiple of the alignment
    p = std::aligned_alloc(Alignment, (Bytes + Alignment - 1) / Alignment * Alignment);
  }
  if (!p) throw std::bad_alloc();
  return p;
}

void TBulkBuffer::Allocate(size_t Bytes) {
  Release();
  if (Bytes == 0) return;
  if (Bytes < MapFrom) {
    fData = fBase = ::operator new(Bytes);
    fBytes = Bytes;
    return;
  }
  void* base = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  // a hint: without it (older kernels) pages fault on touch. Huge pages are not asked for: where
  // they are scarce, finding them costs more than the faults they save.
  madvise(base, Bytes, MADV_POPULATE_WRITE);
  fData = fBase = base;
  fBytes = fMapLength = Bytes;
  fMapped = true;
}

void TBulkBuffer::Release() noexcept {
  if (fMapped)
    munmap(fBase, fMapLength);
  else if (fBase)
    ::operator delete(fBase);
  fData = fBase = nullptr;
  fBytes = fMapLength = 0;
  fMapped = false;
}
