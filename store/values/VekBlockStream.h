#pragma once
// Streams that many small writes and reads of the store go through: a writer that gathers them into
// blocks, a reader that takes a file a block at a time, and writes that retry lock conflicts.
#include <cstdint>
#include <vector>

#include "platform/rtl/Streams.h"

// Writes Count bytes; a write refused for a sharing or lock conflict is tried again after 100 ms, at
// most 300 times; any other failure raises EWriteError.
void WriteBufferNoLock(TStream& Stream, const void* Buffer, int64_t Count);
// The pause between retries (tests shorten it); the default is 100 ms.
void SetWriteRetryPause(int32_t Milliseconds);

// Size of the blocks: one system call per record costs more than formatting it.
constexpr size_t VekStreamBlock = size_t(1) << 20;

// Collects writes into blocks written out with WriteBufferNoLock. Seeks, reads and size changes write
// the block out first; destruction writes what is left and swallows a failure (call Flush to see it).
class TVekBlockWriter : public TStream {
public:
  explicit TVekBlockWriter(TStream& Target);
  ~TVekBlockWriter() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;
  void Flush();

private:
  TStream& fTarget;
  std::vector<char> fBlock;
};

// A read-only stream of a size known up front; descendants read at fPosition and advance it.
class TVekReadOnlyStream : public TStream {
public:
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return fSize; }

protected:
  explicit TVekReadOnlyStream(int64_t Size, int64_t Position = 0) : fSize(Size), fPosition(Position) {}
  int64_t fSize;
  int64_t fPosition;
};

// Reads a stream a block at a time from where it stands; its size is taken once.
class TVekBlockReader : public TVekReadOnlyStream {
public:
  explicit TVekBlockReader(TStream& Source);
  int64_t Read(void* Buffer, int64_t Count) override;

private:
  TStream& fSource;
  int64_t fBlockStart = 0, fBlockLength = 0;
  std::vector<uint8_t> fBlock;
};
