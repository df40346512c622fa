#pragma once
// The single-instance registry: every process of the program that runs under one identifier (the
// application title) finds the others, counts them, lists their process ids in registration order and
// can ask the first of them to come to the front.
//
// Shared state lives in the user's runtime folder ($XDG_RUNTIME_DIR, else a 0700 folder of the user under
// the temporary folder), named from the identifier with every byte outside [A-Za-z0-9._-] escaped as %XX:
//   <id>_Mtx        a lock file (flock) that serialises every access to the record;
//   <id>Map         the 1028-byte record, mapped: int32 Count, then 256 uint32 process ids, little-endian;
//   <id>_Msg.<pid>  each process's local socket. "raise" brings its main form forward; "question?" is
//                   answered with the caption of an open task dialog, or nothing.
// The files are 0600. Entries of processes that are gone (or whose socket refuses: a reused pid) are
// pruned when a process registers; Count is clamped to 0..256 on every read.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QSocketNotifier;

class TInstances {
public:
  static constexpr int MaxInstances = 256;
  static constexpr size_t RecordSize = 4 + 4 * MaxInstances;

  // Marks the process as an instance of ID. Raises "ID cannot be empty", or "Application instance is
  // already marked unique" for a different identifier; the same identifier again is ignored. A 257th
  // process writes "Cannot launch more than 256 instances" to stderr and syslog and exits with 1.
  static void SetInstanceID(const std::string& id);
  // Registered processes, this one included (0 before SetInstanceID).
  static int ProcessCount();
  // Process id of entry Index; raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  static uint32_t GetProcessID(int index);
  // Sends "raise" to the earliest-registered other process without waiting; nothing when there is none
  // or its socket refuses.
  static void SwitchToFirst();
  // The caption of the task dialog another process shows (its answer to "question?"), or empty when it
  // shows none or does not answer within TimeoutMs.
  static std::string PendingQuestion(uint32_t pid, int timeoutMs = 500);
  // Leaves the registry (the library's finalization does it too).
  static void Release();

  // Whether this process serves its socket on the Qt event loop (a process without one turns it off
  // before SetInstanceID; its socket then only accepts).
  static bool ServeMessages;
  // What "raise" does; by default restores, raises and activates the main form.
  static std::function<void()> OnRaise;
  // What "question?" answers; by default the caption of a visible widget named "TTaskDialog".
  static std::function<std::string()> OnQuestion;

  // The folder and the file names for an identifier (tests).
  static std::string RuntimeFolder();
  static std::string EscapeName(const std::string& id);

  explicit TInstances(const std::string& id);
  ~TInstances();
  TInstances(const TInstances&) = delete;
  TInstances& operator=(const TInstances&) = delete;

  const std::string& UniqueID() const { return fUniqueID; }
  uint32_t GetFirst();
  int GetCount();
  int GetIndex();
  uint32_t GetItems(int index);

private:
  static void AfterFork();
  void Lock();
  void Unlock();
  int32_t* CountPtr() const;
  uint32_t* Entries() const;
  int ClampedCount() const;
  void Prune();
  void Serve();
  std::string SocketPath(uint32_t pid) const;

  std::string fUniqueID;
  std::string fBase; // folder + escaped identifier
  int fMutex = -1;   // the lock file
  int fMapping = -1;
  void* fMapView = nullptr;
  int fSocket = -1;
  std::unique_ptr<QSocketNotifier> fNotifier;
  std::recursive_mutex fLocal;
  int fLockDepth = 0;
};
