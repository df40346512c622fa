#pragma once
// The information service's disk cache: GUID-named data files in $XDG_CACHE_HOME/VORNA/AVKData/,
// a table of contents "TOC.dat" by cache version and service host, and one lock
// ("WebClientCache.lock", flock) over every access to them by all running instances.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/xml/zrXML.h"
#include "terminal/sources/ngCacheAccess.h"

class TCacheManager;
class TCachedFile;
class TStream;

enum TCacheVersionAction { cvaNone, cvaAppend, cvaRemove };

// Stream open modes: read, or create (the file is emptied and the size starts at 0).
constexpr uint16_t cmRead = 0;
constexpr uint16_t cmCreate = 0xFF00;

// Entries whose Size passes this, or the file's length, are a miss.
constexpr uint64_t MaxCachedFileSize = 256ull << 20;

class TCacheStream {
public:
  TCacheStream(TCachedFile* Owner, uint16_t Mode, bool UseCompression);
  ~TCacheStream();
  TCacheStream(const TCacheStream&) = delete;
  TCacheStream& operator=(const TCacheStream&) = delete;
  // Takes the lock and opens the data file (through zlib with compression); false (nothing opened)
  // when the lock fails.
  bool PrepareAndLock();
  void UnPrepareAndUnLock();
  bool Prepared() const { return fFile >= 0; }
  // The entry's Size, not the file's length.
  uint64_t GetSize() const;
  // Raise EInOutError-like exceptions on file errors.
  int64_t Read(void* Buffer, int64_t Count);
  int64_t Write(const void* Buffer, int64_t Count);
  uint16_t Mode() const { return fMode; }
  // Its entry goes: the stream closes and every later use fails.
  void Detach();

private:
  TCachedFile* fOwner;
  int fFile = -1;
  std::unique_ptr<TStream> fFileStream;       // over fFile while compressing
  std::unique_ptr<TStream> fCompDecompStream; // zlib, create mode: compression, else decompression
  bool fUseCompression;
  uint16_t fMode;
  bool fLocked = false;
};

class TCachedFile {
public:
  TCachedFile(TCacheManager* Owner, std::string FileName) : fFileName(std::move(FileName)), fOwner(Owner) {}
  // From an entry element: FileName and Size.
  TCachedFile(TCacheManager* Owner, const IRef<IXmlElement>& Entry);
  ~TCachedFile();
  std::string GetFileName() const; // with the folder
  void SaveTo(const IRef<IXmlElement>& Entry) const;
  // The stream, made on first ask; the same object while it lives. The caller frees it; an entry
  // freed first detaches it.
  TCacheStream* Stream(uint16_t Mode, bool UseCompression);

  std::string fFileName;
  uint64_t fSize = 0;
  TCacheStream* fCacheStream = nullptr;
  TCacheManager* fOwner;
};

class TCacheManager {
public:
  // Folder: the cache folder; empty for $XDG_CACHE_HOME/VORNA/AVKData/ (~/.cache when unset).
  explicit TCacheManager(std::string Folder = {});
  ~TCacheManager();
  TCacheManager(const TCacheManager&) = delete;
  TCacheManager& operator=(const TCacheManager&) = delete;

  const std::string& Folder() const { return fFolder; }
  const std::string& Host() const { return fHost; }
  void SetHost(const std::string& Host) { fHost = Host; }

  bool DataExists(const std::string& Name);
  // The entry's stream (a new entry with a new GUID file for a new name); loads the list when missing.
  TCacheStream* EnsureStream(const std::string& Name, uint16_t Mode, bool UseCompression);
  void RemoveCache(const std::string& Name);
  void ClearCache();
  void LoadTOC();
  void SaveTOC();
  void CleanupTOC();
  bool LockCache();
  void UnlockCache();

  bool Loaded() const { return fLoaded; }
  int Count() const { return int(fTOC.size()); }
  TCachedFile* Find(const std::string& Name) const;

  static std::string GetCacheVersion(); // "0.91r"
  static std::string DefaultFolder();
  // The running program's full path (/proc/self/exe); tests may set another (empty: the real one).
  static std::string ProgramPath();
  static void SetProgramPath(const std::string& Path);
  // A new version-4 GUID: 36 upper-case hexadecimal digits and hyphens.
  static std::string NewGuid();
  // FileName is "<GUID>.dat" (either case), nothing else.
  static bool ValidDataFileName(const std::string& FileName);

private:
  IRef<IXmlDocument> ReadTOCFile();
  void WriteTOCFile(const IRef<IXmlDocument>& Doc);
  IRef<IXmlElement> HostNode(const IRef<IXmlElement>& Version);
  static int ProgramUsesCacheVersion(const IRef<IXmlElement>& Version, const std::string& Program,
                                     TCacheVersionAction Action);
  void EnsureFolder();

  std::string fFolder;
  std::string fHost;
  bool fLoaded = false;
  std::vector<std::pair<std::string, std::unique_ptr<TCachedFile>>> fTOC;
  int fLockFd = -1;
};

// The disk cache as the client's queue uses it.
class TAvkDiskCache : public IAvkDiskCache {
public:
  explicit TAvkDiskCache(std::string Folder = {}) : fManager(std::move(Folder)) {}
  void SetHost(const std::string& Host) override { fManager.SetHost(Host); }
  bool HasData(const std::string& Key) override { return fManager.DataExists(Key); }
  std::unique_ptr<IAvkCacheStream> OpenForRead(const std::string& Key) override;
  std::unique_ptr<IAvkCacheStream> CreateForWrite(const std::string& Key) override;
  void Remove(const std::string& Key) override { fManager.RemoveCache(Key); }
  void CleanToc() override { fManager.CleanupTOC(); }
  void Clear() override { fManager.ClearCache(); }
  TCacheManager& Manager() { return fManager; }

private:
  std::unique_ptr<IAvkCacheStream> Open(const std::string& Key, uint16_t Mode);
  TCacheManager fManager;
};
