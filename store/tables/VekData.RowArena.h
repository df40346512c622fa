#pragma once
// Room for a table's rows: blocks of one size carved from chunks that double up to 2 MB (those on
// huge pages where the system lends them), freed blocks reused, every chunk returned once no block
// is in use. Not thread-safe, as the table.
#include <cstddef>
#include <cstdint>
#include <vector>

class TVekRowArena {
public:
  TVekRowArena() = default;
  TVekRowArena(const TVekRowArena&) = delete;
  TVekRowArena& operator=(const TVekRowArena&) = delete;
  ~TVekRowArena() { Release(); }

  // A block of Size bytes (16-byte aligned, contents unspecified). Blocks of another size than the
  // ones in use are refused (nullptr).
  void* Allocate(size_t Size);
  // Whether P is a block of this arena.
  bool Owns(const void* P) const noexcept;
  // Gives back a block of this arena.
  void Free(void* P) noexcept;
  size_t InUse() const noexcept { return fInUse; }

private:
  struct TChunk {
    uint8_t* Begin;
    uint8_t* End;
  };
  void Release() noexcept;
  void AddChunk();
  // by address, so that Owns bisects
  std::vector<TChunk> fChunks;
  size_t fBlock = 0, fInUse = 0, fNextChunk = 0;
  // the rest of the newest chunk, and freed blocks chained through their first bytes
  uint8_t *fCursor = nullptr, *fLimit = nullptr;
  void* fFree = nullptr;
};
