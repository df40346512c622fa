/*
 * Stores named data in GUID-named files of one folder and lists names, files and sizes in an XML
 * table of contents. TCacheManager owns the entries; a TCachedFile has at most one live
 * TCacheStream, which holds the folder lock from PrepareAndLock to UnPrepareAndUnLock and adds
 * written bytes to the entry's size. The list is loaded on first use, changed in memory and
 * written back by SaveTOC, which the manager's destructor also calls. TAvkDiskCache wraps this for
 * the client, whose streams must be prepared before reading or writing. Locking has two levels: a
 * mutex between threads, flock between processes.
 */
#include "terminal/sources/ngCache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Streams.h"
#include "support/zlib/VornaZLib.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "terminal/foundation/wdLogging.h"

namespace fs = std::filesystem;

namespace {

// One lock per cache folder in the process: a thread-recursive count around one descriptor, so a
// nested lock of the owner never waits for the process's own flock.
struct TFolderLock {
  // Stays locked from LockCache to the matching UnlockCache, so both calls must come from the same
  // thread.
  std::recursive_mutex Mutex;
  // Nesting depth: flock is taken on the step from 0 to 1 and released on the step back to 0.
  int Count = 0;
  int Fd = -1;
  pid_t Pid = 0; // the process that opened Fd: a forked child shares its lock and opens its own
};

// The map is never deleted and holds its locks by pointer, so a returned reference stays valid
// when other folders are added and in destructors that run at exit.
TFolderLock& FolderLock(const std::string& folder) {
  static std::mutex guard;
  static auto* locks = new std::map<std::string, std::unique_ptr<TFolderLock>>;
  std::lock_guard<std::mutex> g(guard);
  auto& l = (*locks)[folder];
  if (!l)
    l = std::make_unique<TFolderLock>();
  return *l;
}

const char* const LockFileName = "WebClientCache.lock";

std::mutex gProgramLock;
std::string gProgramPath;

// The message takes its reason from errno, so nothing that may change errno can come between the
// failed call and this one.
void CheckIo(bool ok, const std::string& what, const std::string& file) {
  if (!ok)
    throw Exception(Format("%s \"%s\": %s", {what, file, std::string(std::strerror(errno))}));
}

// Flushes the directory itself, which is what makes a rename inside it last through a power loss.
// It is best effort: a folder that cannot be opened is passed over.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The open data file as a stream, for the zlib streams to read and write through.
class TFdStream : public TStream {
public:
  // The descriptor is borrowed. TCacheStream opens and closes it, and drops this stream before
  // closing.
  TFdStream(int fd, std::string name) : fFd(fd), fName(std::move(name)) {}
  int64_t Read(void* buffer, int64_t count) override {
    for (;;) {
      ssize_t n = ::read(fFd, buffer, size_t(count));
      if (n >= 0)
        return n;
      // Throws for every error but EINTR; an interrupted read falls through and is tried again.
      CheckIo(errno == EINTR, "Cannot read cache file", fName);
    }
  }
  int64_t Write(const void* buffer, int64_t count) override {
    int64_t done = 0;
    // write may take only part of the buffer, so the loop goes on from done until all of count is
    // out.
    while (done < count) {
      ssize_t n = ::write(fFd, static_cast<const char*>(buffer) + done, size_t(count - done));
      if (n < 0 && errno == EINTR)
        continue;
      CheckIo(n >= 0, "Cannot write cache file", fName);
      done += n;
    }
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fFd, off_t(offset), whence);
    CheckIo(r >= 0, "Cannot seek cache file", fName);
    return r;
  }

private:
  int fFd;
  std::string fName;
};

} // namespace

// ---- TCacheStream ---------------------------------------------------------------------------

TCacheStream::TCacheStream(TCachedFile* Owner, uint16_t Mode, bool UseCompression)
    : fOwner(Owner), fUseCompression(UseCompression), fMode(Mode) {}

// Clears the entry's back pointer, so that the next TCachedFile::Stream makes a new object instead
// of returning this freed one.
TCacheStream::~TCacheStream() {
  UnPrepareAndUnLock();
  if (fOwner && fOwner->fCacheStream == this)
    fOwner->fCacheStream = nullptr;
}

// The order matters: unlocking reaches the manager through fOwner, so the pointer is cleared last.
void TCacheStream::Detach() {
  UnPrepareAndUnLock();
  fOwner = nullptr;
}

// A second call on an open stream returns true without taking the lock again, so one
// UnPrepareAndUnLock is enough however often this was called.
bool TCacheStream::PrepareAndLock() {
  if (!fOwner)
    throw Exception("Cache stream of a removed entry");
  if (fFile >= 0)
    return true;
  TCacheManager* m = fOwner->fOwner;
  if (!m->LockCache())
    return false;
  fLocked = true;
  std::string name = fOwner->GetFileName();
  if (fMode == cmCreate) {
    fs::create_directories(m->Folder());
    // O_TRUNC discards the old contents, hence the size reset after a successful open. O_NOFOLLOW
    // makes the open fail when the name is a symbolic link.
    fFile = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fFile >= 0)
      fOwner->fSize = 0;
  } else {
    fFile = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fFile < 0) {
    // UnlockCache may overwrite errno, so the reason for the failed open is kept aside for the
    // message.
    int err = errno;
    fLocked = false;
    m->UnlockCache();
    errno = err;
    CheckIo(false, "Cannot open cache file", name);
  }
  if (fUseCompression) {
    try {
      fFileStream = std::make_unique<TFdStream>(fFile, name);
      if (fMode == cmCreate) {
        fCompDecompStream = std::make_unique<TCompressionStream>(clDefault, *fFileStream);
      } else {
        auto d = std::make_unique<TDecompressionStream>(*fFileStream);
        d->MaxSize = int64_t(MaxCachedFileSize);
        fCompDecompStream = std::move(d);
      }
    } catch (...) {
      // The file is open and the lock held by now; both are given back before the exception goes
      // on.
      UnPrepareAndUnLock();
      throw;
    }
  }
  return true;
}

// Works from the outside in: finish the compressed data, drop the zlib and file streams, close the
// descriptor, then release the lock, so no other instance gets the lock while the file is still
// being written. Each step checks its own state, so repeated calls and half-prepared streams are
// fine.
void TCacheStream::UnPrepareAndUnLock() {
  if (auto* c = dynamic_cast<TCompressionStream*>(fCompDecompStream.get())) {
    try {
      c->Finish();
    } catch (const Exception& e) {
      Logger().SendException(nullptr, e);
    }
  }
  fCompDecompStream.reset();
  fFileStream.reset();
  if (fFile >= 0) {
    // Written data is forced to disk while the lock is still held.
    if (fMode == cmCreate)
      ::fsync(fFile);
    ::close(fFile);
    fFile = -1;
  }
  if (fLocked) {
    fLocked = false;
    fOwner->fOwner->UnlockCache();
  }
}

uint64_t TCacheStream::GetSize() const {
  return fOwner ? fOwner->fSize : 0;
}

// Fills the buffer as far as the data goes. A result below Count means the end was reached, while
// file errors throw.
int64_t TCacheStream::Read(void* Buffer, int64_t Count) {
  if (fFile < 0)
    throw Exception("Cache stream is not prepared");
  if (fCompDecompStream) {
    int64_t got = 0;
    while (got < Count) {
      int64_t n = fCompDecompStream->Read(static_cast<char*>(Buffer) + got, Count - got);
      if (n <= 0)
        break;
      got += n;
    }
    return got;
  }
  int64_t done = 0;
  auto* p = static_cast<char*>(Buffer);
  while (done < Count) {
    ssize_t n = ::read(fFile, p + done, size_t(Count - done));
    if (n < 0 && errno == EINTR)
      continue;
    CheckIo(n >= 0, "Cannot read cache file", fOwner->GetFileName());
    if (n == 0)
      break;
    done += n;
  }
  return done;
}

int64_t TCacheStream::Write(const void* Buffer, int64_t Count) {
  if (fFile < 0)
    throw Exception("Cache stream is not prepared");
  if (fCompDecompStream) {
    fCompDecompStream->WriteBuffer(Buffer, Count);
    // With compression, Size counts the bytes before compression, not those that reach the file.
    fOwner->fSize += uint64_t(Count);
    return Count;
  }
  int64_t done = 0;
  auto* p = static_cast<const char*>(Buffer);
  while (done < Count) {
    ssize_t n = ::write(fFile, p + done, size_t(Count - done));
    if (n < 0 && errno == EINTR)
      continue;
    CheckIo(n >= 0, "Cannot write cache file", fOwner->GetFileName());
    done += n;
  }
  // Reached only when all bytes were written; a failed write throws above and leaves the size as
  // it was.
  fOwner->fSize += uint64_t(Count);
  return Count;
}

// ---- TCachedFile ----------------------------------------------------------------------------

TCachedFile::TCachedFile(TCacheManager* Owner, const IRef<IXmlElement>& Entry) : fOwner(Owner) {
  fFileName = Entry->GetAttr("FileName");
  int64_t size = Entry->GetIntAttr("Size", 0);
  // A negative Size becomes 0; cast directly, -1 would turn into the largest 64-bit value.
  fSize = size > 0 ? uint64_t(size) : 0;
}

// The stream belongs to the caller and may outlive the entry, so it is detached here, not deleted.
TCachedFile::~TCachedFile() {
  if (fCacheStream)
    fCacheStream->Detach();
}

std::string TCachedFile::GetFileName() const {
  return fOwner->Folder() + fFileName;
}

void TCachedFile::SaveTo(const IRef<IXmlElement>& Entry) const {
  Entry->SetAttr("FileName", fFileName);
  Entry->SetAttr("Size", std::to_string(fSize));
}

// Mode and UseCompression count only when the stream is created. While one lives it is returned
// unchanged, whatever the arguments say.
TCacheStream* TCachedFile::Stream(uint16_t Mode, bool UseCompression) {
  if (!fCacheStream)
    fCacheStream = new TCacheStream(this, Mode, UseCompression);
  return fCacheStream;
}

// ---- TCacheManager --------------------------------------------------------------------------

std::string TCacheManager::DefaultFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::string base;
  // A variable that is set but empty counts as unset. With only HOME=/home/u, the result is
  // /home/u/.cache/VORNA/AVKData/.
  if (xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.cache";
  } else {
    // never a shared folder such as /tmp: the account's own home
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || !*pw->pw_dir)
      throw Exception("No cache folder: neither XDG_CACHE_HOME nor a home folder is known");
    base = std::string(pw->pw_dir) + "/.cache";
  }
  return base + "/VORNA/AVKData/";
}

TCacheManager::TCacheManager(std::string Folder) : fFolder(Folder.empty() ? DefaultFolder() : std::move(Folder)) {
  // File paths are built by plain concatenation, so the folder must end with a slash.
  if (fFolder.back() != '/')
    fFolder += '/';
  Logger().Send(LOG_LEVEL_TRACE, "Cache Folder", fFolder);
  EnsureFolder();
}

TCacheManager::~TCacheManager() {
  try {
    // A manager that never loaded the list has nothing to save, and its empty fTOC must not
    // replace the stored entries.
    if (fLoaded)
      SaveTOC();
  } catch (const Exception& e) {
    Logger().SendException(nullptr, e);
  } catch (...) {
  }
  // Entries go while the manager is still whole, since detaching an open stream calls back into
  // UnlockCache.
  fTOC.clear();
}

void TCacheManager::EnsureFolder() {
  std::error_code ec;
  fs::create_directories(fFolder, ec);
}

std::string TCacheManager::GetCacheVersion() {
  // 0.91 in its shortest form with "." as the decimal point
  return "0.91r";
}

// A path given to SetProgramPath wins; otherwise the link is read on each call, and a failure
// gives an empty string.
std::string TCacheManager::ProgramPath() {
  {
    std::lock_guard<std::mutex> g(gProgramLock);
    if (!gProgramPath.empty())
      return gProgramPath;
  }
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

void TCacheManager::SetProgramPath(const std::string& Path) {
  std::lock_guard<std::mutex> g(gProgramLock);
  gProgramPath = Path;
}

std::string TCacheManager::NewGuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1)
    throw Exception("Cannot make a GUID");
  // The high half of byte 6 becomes the version digit 4: 0xAB & 0x0F is 0x0B, and with 0x40 it is
  // 0x4B.
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);
  // The top two bits become 10, the standard variant: 0xFF turns into 0xBF, so this digit is 8, 9,
  // A or B.
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 land at characters 8, 13, 18 and 23, the places
    // ValidDataFileName checks.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

// 36 GUID characters and the 4 of ".dat" make 40. As only hexadecimal digits and hyphens pass
// before the extension, a name with a slash or ".." is refused and cannot lead out of the cache
// folder.
bool TCacheManager::ValidDataFileName(const std::string& FileName) {
  if (FileName.size() != 40 || !SameText(FileName.substr(36), ".dat"))
    return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = FileName[i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

// Each true result needs one UnlockCache on the same thread; after false nothing is held. For two
// nested calls Count goes 0, 1, 2 and flock is called only for the first.
bool TCacheManager::LockCache() {
  TFolderLock& l = FolderLock(fFolder);
  l.Mutex.lock();
  // An flock belongs to the open file, which a forked child shares with its parent. Closing the
  // child's copy leaves the parent's lock in force, and a fresh open gives the child a lock of its
  // own.
  if (l.Fd >= 0 && l.Pid != ::getpid()) {
    ::close(l.Fd);
    l.Fd = -1;
    l.Count = 0;
  }
  if (l.Count == 0) {
    if (l.Fd < 0) {
      l.Pid = ::getpid();
      EnsureFolder();
      l.Fd = ::open((fFolder + LockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (l.Fd < 0) {
      l.Mutex.unlock();
      return false;
    }
    // no time limit, as the platform's wait; a dead holder's lock goes with its process
    while (::flock(l.Fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        l.Mutex.unlock();
        return false;
      }
    }
  }
  ++l.Count;
  return true;
}

void TCacheManager::UnlockCache() {
  TFolderLock& l = FolderLock(fFolder);
  if (l.Count <= 0)
    return;
  // The descriptor stays open for the next LockCache; only the flock is dropped, and before the
  // mutex.
  if (--l.Count == 0)
    ::flock(l.Fd, LOCK_UN);
  l.Mutex.unlock();
}

// A linear search that ignores case, so names differing only in case are one entry.
TCachedFile* TCacheManager::Find(const std::string& Name) const {
  for (const auto& [n, f] : fTOC)
    if (SameText(n, Name))
      return f.get();
  return nullptr;
}

// Missing, unreadable and wrongly rooted files all give null, which callers treat as having no
// table; a damaged one is logged, not thrown.
IRef<IXmlDocument> TCacheManager::ReadTOCFile() {
  std::string toc = fFolder + "TOC.dat";
  std::error_code ec;
  if (!fs::exists(toc, ec))
    return nullptr;
  try {
    IRef<IXmlDocument> doc = LoadXmlDocument(toc);
    if (!doc || !doc->DocumentElement() || doc->DocumentElement()->NodeName() != "TableOfContents")
      throw Exception("TOC.dat is empty");
    return doc;
  } catch (const std::exception& e) {
    Logger().Send(LOG_LEVEL_WARNING, std::string("Table Of Contents reading Error: ") + e.what());
    return nullptr;
  }
}

void TCacheManager::WriteTOCFile(const IRef<IXmlDocument>& Doc) {
  std::string bak = fFolder + "TOC.bak", toc = fFolder + "TOC.dat";
  std::string text = Doc->XML();
  int fd = ::open(bak.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  CheckIo(fd >= 0, "Cannot write", bak);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      // close may change errno, so the write error is saved for the message.
      int err = errno;
      ::close(fd);
      errno = err;
      CheckIo(false, "Cannot write", bak);
    }
    done += size_t(n);
  }
  // The contents must be on disk before the rename, or a crash could leave the new name on
  // incomplete data.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  CheckIo(synced, "Cannot write", bak);
  // the rename puts the whole new file in place: a crash never leaves half a TOC.dat
  CheckIo(::rename(bak.c_str(), toc.c_str()) == 0, "Cannot replace", toc);
  SyncFolder(fFolder);
}

// Finds the element for fHost, ignoring case, or appends one, so the document may change even when
// the caller only reads.
IRef<IXmlElement> TCacheManager::HostNode(const IRef<IXmlElement>& Version) {
  IRef<IXmlElement> hosts = Version->EnsureChild("Hosts");
  IRef<IXmlNodeList> list = hosts->ChildNodes();
  for (int i = 0; i < list->Count(); ++i)
    if (IRef<IXmlElement> h = list->Element(i))
      if (SameText(h->GetAttr("Host"), fHost))
        return h;
  IRef<IXmlElement> h = hosts->AppendElement("Host" + std::to_string(list->Count()));
  h->SetAttr("Host", fHost);
  return h;
}

// Returns how many programs use the version after the action; paths are compared exactly.
// Appending a listed program or removing an unlisted one changes nothing.
int TCacheManager::ProgramUsesCacheVersion(const IRef<IXmlElement>& Version, const std::string& Program,
                                           TCacheVersionAction Action) {
  IRef<IXmlElement> users = Version->EnsureChild("Users");
  IRef<IXmlNodeList> list = users->ChildNodes();
  int found = -1;
  for (int i = 0; i < list->Count(); ++i)
    if (IRef<IXmlElement> u = list->Element(i))
      if (u->GetAttr("User") == Program)
        found = i;
  if (found >= 0 && Action == cvaRemove) {
    // The last user's path moves into the freed slot and the last element goes, keeping the
    // numbering without gaps. Removing a from P0=a, P1=b, P2=c leaves P0=c, P1=b and returns 2, so
    // the next append is P2 again.
    IRef<IXmlNode> last = list->Item(list->Count() - 1);
    if (found != list->Count() - 1)
      list->Element(found)->SetAttr("User", last->GetAttr("User"));
    users->RemoveChild(last);
  } else if (found < 0 && Action == cvaAppend) {
    users->AppendElement("P" + std::to_string(list->Count()))->SetAttr("User", Program);
  }
  return users->ChildNodes()->Count();
}

void TCacheManager::LoadTOC() {
  fLoaded = true;
  if (!LockCache())
    return;
  try {
    if (IRef<IXmlDocument> doc = ReadTOCFile()) {
      IRef<IXmlNodeList> versions = doc->DocumentElement()->SelectChildren("CacheVersion");
      for (int i = 0; i < versions->Count(); ++i) {
        IRef<IXmlElement> v = versions->Element(i);
        if (!SameText(v->GetAttr("Value"), GetCacheVersion()))
          continue;
        // HostNode may add elements here, but only in memory: this document is dropped without
        // being written.
        IRef<IXmlNodeList> entries = HostNode(v)->ChildNodes();
        for (int j = 0; j < entries->Count(); ++j) {
          IRef<IXmlElement> e = entries->Element(j);
          if (!e)
            continue;
          std::string name = e->GetAttr("InternalName");
          // The first entry of a name wins. Entries already in fTOC are kept too, so loading again
          // does not replace them.
          if (name.empty() || Find(name))
            continue;
          auto file = std::make_unique<TCachedFile>(this, e);
          if (!ValidDataFileName(file->fFileName)) {
            Logger().Send(LOG_LEVEL_WARNING, "Cache entry with a bad file name skipped", name);
            continue;
          }
          fTOC.emplace_back(name, std::move(file));
        }
      }
    }
  } catch (...) {
    UnlockCache();
    throw;
  }
  UnlockCache();
}

// Reads the file again under the lock and replaces only this version's entries for this host, so
// other versions and hosts are kept. Without a readable table it starts a new document.
void TCacheManager::SaveTOC() {
  if (!fLoaded)
    return;
  if (!LockCache())
    return;
  try {
    IRef<IXmlDocument> doc = ReadTOCFile();
    if (!doc)
      doc = CreateXmlDocument("TableOfContents", "1.0");
    IRef<IXmlElement> root = doc->DocumentElement();
    std::string program = ProgramPath();
    IRef<IXmlElement> host;
    IRef<IXmlNodeList> versions = root->SelectChildren("CacheVersion");
    for (int i = 0; i < versions->Count() && !host; ++i) {
      IRef<IXmlElement> v = versions->Element(i);
      if (SameText(v->GetAttr("Value"), GetCacheVersion())) {
        ProgramUsesCacheVersion(v, program, cvaAppend);
        host = HostNode(v);
        // The old entries go first; otherwise a shorter list would leave stale elements behind its
        // last number.
        host->RemoveChildren();
      }
    }
    if (!host) {
      IRef<IXmlElement> v = root->AppendElement("CacheVersion");
      v->SetAttr("Value", GetCacheVersion());
      ProgramUsesCacheVersion(v, program, cvaAppend);
      host = HostNode(v);
    }
    for (size_t i = 0; i < fTOC.size(); ++i) {
      IRef<IXmlElement> e = host->EnsureChild("E" + std::to_string(i));
      e->SetAttr("InternalName", fTOC[i].first);
      fTOC[i].second->SaveTo(e);
    }
    WriteTOCFile(doc);
  } catch (...) {
    UnlockCache();
    throw;
  }
  UnlockCache();
}

// Takes this program off the users of every other cache version, and deletes a version with its
// data files once no user is left. The current version is not touched.
void TCacheManager::CleanupTOC() {
  if (!LockCache())
    return;
  try {
    if (IRef<IXmlDocument> doc = ReadTOCFile()) {
      IRef<IXmlElement> root = doc->DocumentElement();
      IRef<IXmlNodeList> children = root->ChildNodes();
      std::string program = ProgramPath();
      // Runs backwards because RemoveChild shifts the later children down, which would make a
      // forward loop skip one.
      for (int i = children->Count() - 1; i >= 0; --i) {
        IRef<IXmlElement> v = children->Element(i);
        if (!v || v->NodeName() != "CacheVersion" || SameText(v->GetAttr("Value"), GetCacheVersion()))
          continue;
        if (ProgramUsesCacheVersion(v, program, cvaRemove) > 0)
          continue;
        if (IRef<IXmlElement> hosts = v->SelectChild("Hosts")) {
          IRef<IXmlNodeList> hl = hosts->ChildNodes();
          for (int h = 0; h < hl->Count(); ++h) {
            IRef<IXmlElement> he = hl->Element(h);
            IRef<IXmlNodeList> entries = he ? he->ChildNodes() : nullptr;
            for (int j = 0; entries && j < entries->Count(); ++j) {
              IRef<IXmlElement> e = entries->Element(j);
              std::string fn = e ? e->GetAttr("FileName") : std::string();
              // The name comes from the file, so it is checked before it becomes part of a path to
              // delete.
              if (ValidDataFileName(fn))
                ::unlink((fFolder + fn).c_str());
            }
          }
        }
        root->RemoveChild(v);
      }
      WriteTOCFile(doc);
    }
  } catch (...) {
    UnlockCache();
    throw;
  }
  UnlockCache();
  Logger().Send(LOG_LEVEL_TRACE, "CleanupTOC finished");
}

bool TCacheManager::DataExists(const std::string& Name) {
  // Runs once, before the first lookup: old versions are cleaned out, then the list is read.
  if (!fLoaded) {
    CleanupTOC();
    LoadTOC();
  }
  TCachedFile* f = Find(Name);
  if (!f)
    return false;
  struct stat st {};
  if (::stat(f->GetFileName().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  // A Size above the file's length means data is missing: Size 100 with an 80-byte file is a miss.
  // A longer file passes, and ReadAll then takes only the first 100 bytes.
  if (f->fSize > uint64_t(st.st_size) || f->fSize > MaxCachedFileSize) {
    Logger().SendFmt(LOG_LEVEL_WARNING, "Cache entry \"%s\" size %u does not fit its file",
                     {Name, int64_t(f->fSize)});
    return false;
  }
  return true;
}

TCacheStream* TCacheManager::EnsureStream(const std::string& Name, uint16_t Mode, bool UseCompression) {
  EnsureFolder();
  if (!fLoaded)
    LoadTOC();
  TCachedFile* f = Find(Name);
  if (!f) {
    // The new entry has size 0 and no file yet; the file appears when its stream is prepared in
    // create mode.
    fTOC.emplace_back(Name, std::make_unique<TCachedFile>(this, NewGuid() + ".dat"));
    f = fTOC.back().second.get();
  }
  return f->Stream(Mode, UseCompression);
}

void TCacheManager::RemoveCache(const std::string& Name) {
  Logger().Send(LOG_LEVEL_TRACE, "Remove Cache", Name);
  for (auto it = fTOC.begin(); it != fTOC.end(); ++it)
    if (SameText(it->first, Name)) {
      ::unlink(it->second->GetFileName().c_str());
      // Erasing destroys the entry, which detaches a live stream. The iterator is invalid
      // afterwards, hence the return.
      fTOC.erase(it);
      return;
    }
}

// Removes plain files and links directly in the folder, TOC.dat included, and leaves subfolders.
// fTOC stays as it is; DataExists then answers false for its entries because their files are gone.
void TCacheManager::ClearCache() {
  if (!LockCache())
    return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fFolder, ec)) {
    // the lock file stays: deleting it would let another instance lock a new file beside ours
    if (entry.path().filename() == LockFileName)
      continue;
    std::error_code rc;
    if (entry.is_regular_file(rc) || entry.is_symlink(rc))
      fs::remove(entry.path(), rc);
  }
  UnlockCache();
}

// ---- the client's view ----------------------------------------------------------------------

namespace {

// Owns the stream it wraps and deletes it, which closes the file and releases the lock if the
// client has not done so.
class TAvkCacheStream : public IAvkCacheStream {
public:
  explicit TAvkCacheStream(TCacheStream* s) : fStream(s) {}
  ~TAvkCacheStream() override { delete fStream; }
  bool PrepareAndLock() override { return fStream->PrepareAndLock(); }
  void UnPrepareAndUnLock() override { fStream->UnPrepareAndUnLock(); }
  std::string ReadAll() override {
    uint64_t size = fStream->GetSize();
    // Checked before the buffer is allocated, since the size comes from the table of contents and
    // not from the file.
    if (size > MaxCachedFileSize)
      throw Exception("Cache entry too large");
    std::string s(size_t(size), '\0');
    int64_t n = fStream->Read(s.data(), int64_t(size));
    // Cuts the string to the bytes really read when the file ends before the recorded size.
    s.resize(size_t(n));
    return s;
  }
  void WriteAll(const std::string& Bytes) override { fStream->Write(Bytes.data(), int64_t(Bytes.size())); }

private:
  TCacheStream* fStream;
};

} // namespace

// A live stream must be refused here: EnsureStream would return the same object again, and two
// wrappers would both delete it. Streams are opened without compression, so Size equals the bytes
// in the file.
std::unique_ptr<IAvkCacheStream> TAvkDiskCache::Open(const std::string& Key, uint16_t Mode) {
  if (TCachedFile* f = fManager.Find(Key))
    if (f->fCacheStream)
      throw Exception(Format("Cache stream of \"%s\" is in use", {Key}));
  return std::make_unique<TAvkCacheStream>(fManager.EnsureStream(Key, Mode, false));
}

std::unique_ptr<IAvkCacheStream> TAvkDiskCache::OpenForRead(const std::string& Key) {
  return Open(Key, cmRead);
}

std::unique_ptr<IAvkCacheStream> TAvkDiskCache::CreateForWrite(const std::string& Key) {
  return Open(Key, cmCreate);
}

// Both open methods throw rather than return null, so callers need no null check.
std::unique_ptr<IAvkCacheStream> TNoDiskCache::OpenForRead(const std::string& Key) {
  throw Exception("No disk cache for \"" + Key + "\"");
}

std::unique_ptr<IAvkCacheStream> TNoDiskCache::CreateForWrite(const std::string& Key) {
  throw Exception("No disk cache for \"" + Key + "\"");
}
