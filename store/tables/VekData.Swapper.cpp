/*
 * Moves committed row buffers out to a temporary file and brings them back on demand. On the way
 * out, CommitAppend and Save refresh the column layout, build images with WriteImage, put them in
 * the file through WriteAt, and only then let SwapOut exchange a row's buffer for a file offset.
 * On the way back, Load looks in a short list of recent copies and calls ReadImage on a miss. That
 * offset ties the parts together: it locates the image and is the key of fHeld. Writer and reader
 * must walk the same columns under the same null-stripping setting, so both use the layout
 * RefreshLayout stored last.
 */
#include "store/tables/VekData.Swapper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/Process.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "store/values/VekBlockStream.h"
#include "store/tables/VekData.Tables.h"
#include "store/values/VekErrors.h"

// Reads of the cache file through a shared read-only mapping (rows are loaded in any order while
// views sort, so a load costs no system call); the mapping grows with the file. Where the file cannot
// be mapped, positioned reads through a window.
class TSwapFileReader : public TVekReadOnlyStream {
public:
  // The handle is borrowed: the destructor removes the mapping but leaves closing to the swapper.
  TSwapFileReader(int Handle, int64_t Size) : TVekReadOnlyStream(Size), fHandle(Handle) {}
  ~TSwapFileReader() override { Unmap(); }
  // Returns fewer bytes than asked near the end: at position 90 of a 100-byte file a request for
  // 20 yields 10, and at 100 it yields 0.
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || fPosition >= fSize) return 0;
    int64_t n = std::min(Count, fSize - fPosition);
    // A failed attempt is remembered, so later reads go straight to pread instead of trying to map
    // again.
    if (fPosition + n > fMapped && !fMapFailed) Map();
    if (fPosition + n <= fMapped) {
      std::memcpy(Buffer, fMap + fPosition, size_t(n));
    } else {
      for (int64_t done = 0; done < n;) {
        ssize_t r =
            ::pread(fHandle, static_cast<uint8_t*>(Buffer) + done, size_t(n - done), fPosition + done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw EReadError("Stream read error: " + SysErrorMessage(errno));
        // The file ended before fSize; the caller gets the bytes read so far as a short count.
        if (r == 0) {
          n = done;
          break;
        }
        done += r;
      }
    }
    fPosition += n;
    return n;
  }
  // Must follow each write that grows the file. If a 3 MB file was mapped with 6 MB of room,
  // growth to 5 MB only raises fMapped; at 7 MB fMapped stays as it was, and the next read beyond
  // it maps anew.
  void SetFileSize(int64_t Size) noexcept {
    fSize = Size;
    if (fMap && Size <= fMapLength) fMapped = Size;
  }

private:
  void Unmap() noexcept {
    if (fMap) ::munmap(fMap, size_t(fMapLength));
    fMap = nullptr;
    fMapped = fMapLength = 0;
  }
  // maps the file's bytes, with room to grow, so that appended batches rarely need a new mapping
  void Map() noexcept {
    Unmap();
    // Twice the file size, but at least 1 MiB: a 300 KB file gets 1 MiB, a 3 MiB file gets 6 MiB.
    int64_t length = std::max<int64_t>(fSize * 2, int64_t(1) << 20);
    void* p = ::mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fHandle, 0);
    if (p == MAP_FAILED) {
      fMapFailed = true;
      return;
    }
    fMap = static_cast<uint8_t*>(p);
    fMapLength = length;
    fMapped = fSize; // only bytes within the file may be touched
  }
  int fHandle;
  uint8_t* fMap = nullptr;
  int64_t fMapLength = 0;
  int64_t fMapped = 0;
  bool fMapFailed = false;
};

namespace {

// Picks the cells whose buffer bytes are a pointer to a value kept elsewhere. Cells of other
// columns are copied into the image byte for byte.
bool IsValueCell(const TVekColumn* c) {
  TVekOccurences o = c->Occurences();
  if (o.Contains(coReference) || o.Contains(coVirtualKey) || c->CalculationNotStored()) return false;
  return c->DataType() == dtMemoString || c->DataType() == dtCustomData;
}

// Lowest byte first whatever the processor, to match GetInt32: 258 becomes 02 01 00 00.
void PutInt32(std::string& Out, int32_t V) {
  uint32_t u = uint32_t(V);
  char b[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
  Out.append(b, 4);
}

[[noreturn]] void Corrupt() {
  throw EReadError("Stream read error");
}

int32_t GetInt32(TStream* S) {
  uint8_t b[4];
  if (S->Read(b, 4) != 4) Corrupt();
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// The count is compared with what is left before anything is read, so a damaged length ends in
// Corrupt and not in a partly filled target.
void GetExact(TStream* S, void* To, int64_t Count) {
  if (Count < 0 || Count > S->Size() - S->Position()) Corrupt();
  if (Count > 0 && S->Read(To, Count) != Count) Corrupt();
}

} // namespace

TVekSwapper::TVekSwapper(TVekTable* Table) : fTable(Table) {}

TVekSwapper::~TVekSwapper() {
  // An exception leaving a destructor would end the program, so a failure while clearing is
  // swallowed.
  try {
    Clear();
  } catch (...) {
  }
}

void TVekSwapper::SetMaxRecordsInMemory(int32_t Value) {
  if (Value == fMaxRecordsInMemory) return;
  // Changing the limit never swaps rows out by itself, so it cannot go below the rows now in
  // memory: with 500 rows, 200 of them swapped out, 300 is accepted and 299 refused.
  int32_t inMemory = fTable->Records()->Count() - fCachedRecordsCount;
  if (Value < inMemory) VekError("MaxRecordsInMemory can not be lowered");
  fMaxRecordsInMemory = std::max(Value, 0);
}

void TVekSwapper::SetCachedRecordsBatch(int32_t Value) {
  if (Value == fCachedRecordsBatch) return;
  fTable->CheckRestructure();
  // A batch of zero would make CommitAppend take no rows however far the table is over its limit.
  if (Value < 1) throw EArgumentOutOfRangeException(Format("Invalid rows batch %d", {Value}));
  fCachedRecordsBatch = Value;
}

void TVekSwapper::NeedStream() {
  // One file serves until Clear; further calls return here. The members below are set only once
  // the file exists, so a failed creation leaves the swapper without a file.
  if (fHandle >= 0) return;
  std::string name = GetTempDir() + "quellbar-rows-XXXXXX";
  // mkostemp creates the file with O_EXCL and mode 0600: nobody else opens it
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EFCreateError(Format("Cannot create file \"%s\". %s", {name, SysErrorMessage(errno)}));
  fHandle = fd;
  fFileName = name;
  fFileSize = 0;
  fReader = std::make_unique<TSwapFileReader>(fd, 0);
}

void TVekSwapper::Clear() {
  // Copies and held values go first, then the reader with its mapping, then the descriptor the
  // reader borrowed. The rows' own flags and offsets are not touched, so call this when no row
  // needs its image any more.
  DropLoaded();
  fHeld.clear();
  fCachedRecordsCount = 0;
  fReader.reset();
  if (fHandle >= 0) {
    ::close(fHandle);
    fHandle = -1;
    ::unlink(fFileName.c_str());
  }
  fFileName.clear();
  fFileSize = 0;
}

void TVekSwapper::RefreshLayout() {
  fStripNulls = fTable->Options().Contains(vtoStripNulls);
  fValueColumns.clear();
  TVekTableColumnList* columns = fTable->Columns();
  // Without such columns the list stays empty, which CommitUpdate reads as images of one fixed
  // size when nulls are not stripped either.
  if (!columns->Occurences().Contains(coMemoString) && !columns->Occurences().Contains(coCustomData)) return;
  for (int32_t i = 0; i < columns->Count(); ++i)
    if (IsValueCell(columns->Items(i))) fValueColumns.push_back(columns->Items(i));
}

// An image: [N when stripping nulls] N buffer bytes with the pointer cells zeroed, then the values
// of those cells. No heap address reaches the file.
void TVekSwapper::WriteImage(TVekRecord* Row, const uint8_t* B, std::string& Out, THeld& Held) {
  // With null stripping the image may stop before the end of the record, so its size is stored in
  // front of it for ReadImage.
  int32_t size = fStripNulls ? fTable->GetCompactRecordSize(B) : fTable->RecordSize();
  if (fStripNulls) PutInt32(Out, size);
  size_t at = Out.size();
  Out.append(reinterpret_cast<const char*>(B), size_t(size));
  auto* image = reinterpret_cast<uint8_t*>(Out.data() + at);
  for (TVekColumn* c : fValueColumns) {
    int32_t from = c->DataOffset();
    // A cell that starts beyond the shortened buffer has no value in the image. ReadImage makes
    // the same test against the stored size, which keeps both sides in step.
    if (from >= size) continue;
    // The cut can fall inside a cell: with size 20 and a cell at 16 only 4 bytes are cleared.
    std::memset(image + from, 0, size_t(std::min(size - from, 8)));
  }
  for (TVekColumn* c : fValueColumns) {
    int32_t from = c->DataOffset();
    if (from >= size) continue;
    image = reinterpret_cast<uint8_t*>(Out.data() + at); // Out may have grown
    if (c->DataType() == dtMemoString) {
      PVekSharedString s = nullptr;
      // A set null bit means the cell has a value. A null string still writes a length of 0, so
      // each memo cell inside the image takes at least four bytes; a null custom cell takes none.
      if (NullBitSet(B, c)) std::memcpy(&s, B + from, sizeof s);
      int32_t n = s ? int32_t(s->Length) : 0;
      PutInt32(Out, n);
      if (n > 0) Out.append(reinterpret_cast<const char*>(s->Data), size_t(n));
      continue;
    }
    IInterface* intf = nullptr;
    if (NullBitSet(B, c)) std::memcpy(&intf, B + from, sizeof intf);
    if (!intf) {
      // The bit is cleared in the image because ReadImage expects a stored value wherever it is
      // set.
      SetNullBit(image, c, false);
      continue;
    }
    if (IVekCustomData* handler = c->CustomData()) {
      TMemoryStream value;
      handler->Write(&value, c, Row, intf);
      Out.append(static_cast<const char*>(value.Memory()), size_t(value.Size()));
    } else {
      // a value nobody can write stays in memory; the image names its place
      PutInt32(Out, int32_t(Held.size()));
      Held.emplace_back(intf);
    }
  }
}

// Builds a new buffer that belongs to the caller. It relies on the row's FileOffs and on the
// layout that was in force when the image was written.
uint8_t* TVekSwapper::ReadImage(TVekRecord* Row) {
  if (!fReader) Corrupt();
  int32_t recordSize = fTable->RecordSize();
  int64_t position = Row->fBuffer.FileOffs;
  TStream* S = fReader.get();
  S->SetPosition(position);
  int32_t size = recordSize;
  if (fStripNulls) {
    size = GetInt32(S);
    // A smaller size would cut into the null bits tested below, and a larger one would run past
    // the buffer.
    if (size < fTable->Columns()->NullBytes() || size > recordSize) Corrupt();
  }
  uint8_t* B = fTable->InitBuffer();
  try {
    GetExact(S, B, size);
    // Pointer cells are emptied before any value is read, so that a throw halfway does not hand
    // FreeBuffer file bytes in place of pointers.
    for (TVekColumn* c : fValueColumns) {
      int32_t from = c->DataOffset();
      if (from < size) std::memset(B + from, 0, size_t(std::min(size - from, 8)));
    }
    for (TVekColumn* c : fValueColumns) {
      if (c->DataOffset() >= size) continue;
      uint8_t* cell = B + c->DataOffset();
      if (c->DataType() == dtMemoString) {
        int32_t n = GetInt32(S);
        if (n < 0 || n > S->Size() - S->Position()) Corrupt();
        // An empty text leaves the pointer null, while the null bit keeps the state it was saved
        // with.
        if (n < 1) continue;
        std::string text(size_t(n), '\0');
        GetExact(S, text.data(), n);
        PVekSharedString s = nullptr;
        fTable->GetStrings()->ReferString(s, c, text.data(), n);
        std::memcpy(cell, &s, sizeof s);
        continue;
      }
      if (!NullBitSet(B, c)) continue;
      IRef<IInterface> value;
      if (IVekCustomData* handler = c->CustomData()) {
        value = handler->Read(S, c, Row);
      } else {
        int32_t slot = GetInt32(S);
        auto held = fHeld.find(position);
        if (held == fHeld.end() || slot < 0 || size_t(slot) >= held->second.size()) Corrupt();
        value = held->second[size_t(slot)];
      }
      IntfToBuffer(cell, value.get());
      // Without a value the bit must go too, or the cell would claim one.
      if (!value) SetNullBit(B, c, false);
    }
  } catch (...) {
    fTable->FreeBuffer(B);
    throw;
  }
  ++fImagesRead;
  return B;
}

uint8_t* TVekSwapper::Load(TVekRecord* Row) {
  // the row being edited owns its original values
  if (Row->fBuffer.Original) return Row->fBuffer.Original;
  for (int i = 0; i < LoadedCopies; ++i)
    if (fLoaded[size_t(i)].Row == Row) {
      // The hit moves to the front and those before it shift back by one: A B C D with a hit on C
      // becomes C A B D.
      TLoaded hit = fLoaded[size_t(i)];
      std::move_backward(fLoaded.begin(), fLoaded.begin() + i, fLoaded.begin() + i + 1);
      fLoaded[0] = hit;
      return hit.Buffer;
    }
  // Read before anything is evicted, so a failed read leaves the loaded copies as they were. On
  // success A B C D becomes E A B C, and D is freed.
  uint8_t* B = ReadImage(Row);
  TLoaded& oldest = fLoaded.back();
  fTable->FreeBuffer(oldest.Buffer);
  std::move_backward(fLoaded.begin(), fLoaded.end() - 1, fLoaded.end());
  fLoaded[0] = {Row, B};
  return B;
}

uint8_t* TVekSwapper::Detach(TVekRecord* Row) {
  uint8_t* B = Load(Row);
  // Here the row itself owned the buffer, so the row gives it up; otherwise the copy sits in the
  // first slot, where Load just put it.
  if (B == Row->fBuffer.Original) {
    Row->fBuffer.Original = nullptr;
    return B;
  }
  // The slot is emptied without freeing, since the caller now owns the buffer, and goes to the
  // back, where the next miss uses it first.
  fLoaded[0] = {};
  std::rotate(fLoaded.begin(), fLoaded.begin() + 1, fLoaded.end());
  return B;
}

// Needed whenever a row is rewritten or removed, since its loaded copy would otherwise go on
// answering Load with old values.
void TVekSwapper::Forget(TVekRecord* Row) {
  for (auto& l : fLoaded)
    if (l.Row == Row) {
      fTable->FreeBuffer(l.Buffer);
      l = {};
    }
}

void TVekSwapper::DropLoaded() {
  for (auto& l : fLoaded) {
    fTable->FreeBuffer(l.Buffer);
    l = {};
  }
}

void TVekSwapper::WriteAt(int64_t Position, const void* Data, size_t Size) {
  auto* p = static_cast<const uint8_t*>(Data);
  size_t done = 0;
  // pwrite may take only part of the data, so the loop goes on from where it stopped.
  while (done < Size) {
    ssize_t n = ::pwrite(fHandle, p + done, Size - done, Position + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError("Stream write error: " + SysErrorMessage(n < 0 ? errno : ENOSPC));
    done += size_t(n);
  }
  // Raised only after the last byte is written: a failed append leaves the old end, and the next
  // one starts there again. With a size of 1000, 100 bytes at 200 keep it at 1000, while at 1000
  // they make it 1100.
  fFileSize = std::max(fFileSize, Position + int64_t(Size));
  fReader->SetFileSize(fFileSize);
}

void TVekSwapper::SwapOut(TVekRecord* Row, int64_t Position) {
  // From here the file has the only copy of the values, so the image must already be written.
  Row->DropBuffer(Row->fBuffer.Original);
  Row->fBuffer.FileOffs = Position;
  Row->fRowFlags.Include(rfSwapped);
}

void TVekSwapper::Save(TVekRecord* Row, int64_t Position) {
  NeedStream();
  RefreshLayout();
  const uint8_t* B = Row->fBuffer.Original;
  if (!B) return;
  std::string image;
  THeld held;
  WriteImage(Row, B, image, held);
  int64_t at = Position < 0 ? fFileSize : Position;
  WriteAt(at, image.data(), image.size());
  bool wasSwapped = Row->IsSwapped();
  // The image moved, so the values held under its old offset are no longer reachable. The old
  // bytes stay in the file unused.
  if (wasSwapped && Row->fBuffer.FileOffs != at) fHeld.erase(Row->fBuffer.FileOffs);
  if (!held.empty()) fHeld[at] = std::move(held);
  Forget(Row);
  SwapOut(Row, at);
  // A row that was swapped out before its edit is already counted.
  if (!wasSwapped) ++fCachedRecordsCount;
}

void TVekSwapper::CommitAppend(TVekRecord*) {
  if (fMaxRecordsInMemory < 1) return;
  TVekTableRecordList* rows = fTable->Records();
  int32_t count = rows->Count();
  // With a limit of 5000 and a batch of 1024, the 5001st row sends out rows 0 to 1023 and leaves
  // 3977 in memory; the next batch goes when the table reaches 6025 rows.
  if (count - fCachedRecordsCount <= fMaxRecordsInMemory) return;
  NeedStream();
  RefreshLayout();
  // the batch is written at once; only then do its rows let their buffers go
  std::string batch;
  std::vector<std::pair<TVekRecord*, int64_t>> taken;
  std::unordered_map<int64_t, THeld> held;
  // Swapped-out rows are taken to stand at the front of the list, so their count is the index of
  // the oldest row in memory.
  for (int32_t at = fCachedRecordsCount; at < count && int32_t(taken.size()) < fCachedRecordsBatch; ++at) {
    TVekRecord* row = rows->Items(at);
    // Stops instead of skipping: a gap would make fCachedRecordsCount useless as a starting index.
    if (row->IsSwapped() || row->State() != rsRegular || !row->fBuffer.Original) break;
    // Taken before WriteImage extends the batch: with a file of 4096 bytes and images of 100, the
    // rows get 4096, 4196 and so on.
    int64_t position = fFileSize + int64_t(batch.size());
    THeld values;
    WriteImage(row, row->fBuffer.Original, batch, values);
    if (!values.empty()) held[position] = std::move(values);
    taken.emplace_back(row, position);
  }
  if (taken.empty()) return;
  WriteAt(fFileSize, batch.data(), batch.size());
  for (auto& h : held)
    fHeld[h.first] = std::move(h.second);
  for (auto& [row, position] : taken)
    SwapOut(row, position);
  fCachedRecordsCount += int32_t(taken.size());
}

void TVekSwapper::CommitRemove(TVekRecord* Row) {
  if (!Row->IsSwapped()) return;
  Forget(Row);
  // Must come before the offset is reset, because the offset is the key.
  fHeld.erase(Row->fBuffer.FileOffs);
  Row->fBuffer.FileOffs = -1;
  Row->fRowFlags.Exclude(rfSwapped);
  if (fCachedRecordsCount > 0) --fCachedRecordsCount;
  // the last swapped-out row of an emptied table takes the file with it
  if (fCachedRecordsCount == 0 && fTable->Records()->Count() == 0) Clear();
}

void TVekSwapper::BeforeUpdate(TVekRecord* Row) {
  if (!Row->IsSwapped() || Row->fBuffer.Original) return;
  // The row gets a buffer of its own, out of reach of the eviction in Load. It stays marked as
  // swapped out and keeps its offset, so CancelUpdate can fall back on the image.
  Row->fBuffer.Original = Detach(Row);
}

void TVekSwapper::CancelUpdate(TVekRecord* Row) {
  if (!Row->IsSwapped()) return;
  // Dropping the buffer is enough, since the file still has the committed values.
  Row->DropBuffer(Row->fBuffer.Original);
}

void TVekSwapper::CommitUpdate(TVekRecord* Row) {
  if (!Row->IsSwapped() || !Row->fBuffer.Original) return;
  RefreshLayout();
  // Without stripped nulls and value cells each image is exactly one record long and can be
  // overwritten in place; otherwise the new one may be longer, so it goes to the end.
  bool fixed = !fStripNulls && fValueColumns.empty();
  Save(Row, fixed ? Row->fBuffer.FileOffs : -1);
}

// ---- TVekHeldValues

TVekHeldValues::TVekHeldValues(TVekTable* Table, TVekRecord* Row) : fTable(Table) {
  fBuffer = Row->CommittedBuffer();
  // Only a buffer from the swapper's loaded copies is duplicated. A row in memory or under edit
  // lends its own, so that row must keep its buffer while this object is in use.
  if (Row->IsSwapped() && fBuffer && fBuffer != Row->Buffer().Original) {
    fCopy = Table->InitBuffer();
    Table->CopyBuffer(fBuffer, fCopy);
    fBuffer = fCopy;
  }
}

TVekHeldValues::~TVekHeldValues() {
  fTable->FreeBuffer(fCopy);
}
