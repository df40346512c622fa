#pragma once
// What the client and its queue need of the disk cache: a stream per key that is prepared and
// locked around each use, presence and removal of keys, the session's host and clean-up. The disk
// cache implements it; tests give a fake.
#include <memory>
#include <string>

class IAvkCacheStream {
public:
  virtual ~IAvkCacheStream() = default;
  // Opens and locks the file; false when that fails (nothing is read or written then).
  virtual bool PrepareAndLock() = 0;
  virtual void UnPrepareAndUnLock() = 0;
  // The whole content; raises on a read failure.
  virtual std::string ReadAll() = 0;
  virtual void WriteAll(const std::string& Bytes) = 0;
};

class IAvkDiskCache {
public:
  virtual ~IAvkDiskCache() = default;
  virtual void SetHost(const std::string& Host) = 0;
  virtual bool HasData(const std::string& Key) = 0;
  // A stream of the key for reading; raises when it cannot be made.
  virtual std::unique_ptr<IAvkCacheStream> OpenForRead(const std::string& Key) = 0;
  // A stream of the key made anew for writing; raises when it cannot be made.
  virtual std::unique_ptr<IAvkCacheStream> CreateForWrite(const std::string& Key) = 0;
  virtual void Remove(const std::string& Key) = 0;
  // The end of a session: the table of contents is tidied.
  virtual void CleanToc() = 0;
  virtual void Clear() = 0;
};

// No disk cache: nothing is found, and a stream cannot be made.
class TNoDiskCache : public IAvkDiskCache {
public:
  void SetHost(const std::string&) override {}
  bool HasData(const std::string&) override { return false; }
  std::unique_ptr<IAvkCacheStream> OpenForRead(const std::string& Key) override;
  std::unique_ptr<IAvkCacheStream> CreateForWrite(const std::string& Key) override;
  void Remove(const std::string&) override {}
  void CleanToc() override {}
  void Clear() override {}
};
