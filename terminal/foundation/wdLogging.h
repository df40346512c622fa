/*
 * Declares the logger's abstract base with its naming and state, a silent implementation, the
 * settings passed to it, and the levels callers compare against. A logger is constructed, set up
 * by Create, started by Initialize and closed by Finalize, after which Initialize may run again.
 * Callers reach it as a TCustomVornaLogger and hand over text, named values, data blocks or method
 * traces; the virtual output methods decide what becomes of them. The base itself does no level
 * filtering: NeedLogging answers the question, and callers or implementations have to ask it.
 */
#pragma once
// The terminal's process-wide logger, reached through Logger(). The framework writes nothing itself:
// TDefaultVornaLogger does nothing on every output operation; a real logger derives from it and
// registers itself with RegisterLoggerClass during start-up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/vcl/Types.h"

class TObject;
class TStrings;

using TVornaLogLevel = uint8_t; // 1 most important .. 8 most detailed; 0 wants nothing

// Both file values make Initialize prepare the folder and set a file name; vltLive skips that
// step. The Log_Type switch picks one, and text other than FILE or BOTH means vltLive.
enum TVornaLogType { vltLive, vltFile, vltFileAndLive };
enum TVornaLogCategory { vlcInitializing, vlcConnecting, vlcWorking, vlcDisconnecting, vlcFinalizing };
enum TVornaLogDataFormat { vldfProperties, vldfMemo };
// vnoYes lets Create put the logger into the ApplicationOnException slot; vnoNo leaves the slot
// alone.
enum TVornaNeedOverwriteAppOnException { vnoYes, vnoNo };

// Process-wide levels, read at the time of each call (set during start-up only).
extern TVornaLogLevel LOG_LEVEL_INITIALIZE;
// A message passes NeedLogging when its level is not above the logger's. With the starting values
// and a logger level of 3, initialization, errors, warnings, object creation and dialogs pass,
// while LOG_LEVEL_JOB at 4 does not.
extern TVornaLogLevel LOG_LEVEL_ERROR;
extern TVornaLogLevel LOG_LEVEL_WARNING;
extern TVornaLogLevel LOG_LEVEL_INFO;
extern TVornaLogLevel LOG_LEVEL_TRACE;
extern TVornaLogLevel LOG_LEVEL_OBJ_CREATE;
extern TVornaLogLevel LOG_LEVEL_REGISTER;
extern TVornaLogLevel LOG_LEVEL_JOB;
extern TVornaLogLevel LOG_LEVEL_PROFILE;
extern TVornaLogLevel LOG_LEVEL_SESSION;
extern TVornaLogLevel LOG_LEVEL_DIALOG;
extern TVornaLogLevel LOG_LEVEL_FILL_DATA;

// A type of its own so that overloads can tell it from TPoint; each coordinate holds -32768 to
// 32767.
struct TSmallPoint {
  int16_t x = 0;
  int16_t y = 0;
};

// Anything that can be logged as one block (jobs, tasks, queries, resources).
class IVornaLoggingObject : public virtual IInterface {
public:
  virtual std::string LogCaption() = 0;
  virtual void LoggingData(TStrings& lines) = 0; // name=value lines
  virtual TVornaLogDataFormat DataFormat() = 0;
  virtual int MsgType() = 0;
  virtual std::string TypeName() = 0;
};

// Input to TCustomVornaLogger::Initialize, which copies the values during the call and keeps no
// reference, so later changes to the object have no effect on the logger.
class IVornaLoggingSettings : public virtual IInterface {
public:
  // Initialize uses it for the start message: "Demo" gives "Demo Start", an empty title just
  // "Start".
  virtual std::string GetAppTitle() = 0;
  virtual void SetAppTitle(const std::string& value) = 0;
  // Empty means no wish: Initialize then keeps the folder chosen before. The same goes for the
  // file name below.
  virtual std::string GetFolderPath() = 0;
  virtual void SetFolderPath(const std::string& value) = 0;
  virtual std::string GetFileName() = 0;
  virtual void SetFileName(const std::string& value) = 0;
  virtual bool GetLogByDate() = 0;
  virtual void SetLogByDate(bool value) = 0;
  // Initialize copies this even when empty, as it does the size, LogByDate and grouping, so these
  // four need real values in every object passed.
  virtual std::string GetLogFileNameDateFormat() = 0;
  virtual void SetLogFileNameDateFormat(const std::string& value) = 0;
  virtual int GetLogFileMaxSize() = 0;
  virtual void SetLogFileMaxSize(int value) = 0;
  virtual bool GetGroupFilesInFolder() = 0;
  virtual void SetGroupFilesInFolder(bool value) = 0;
};

// A plain holder whose starting values differ from the logger's own: LogByDate is false against
// true, the size 0 against 100 and the date format empty against "yyyyMMdd". Passing a fresh
// object therefore changes all three; starting from the logger's Settings() keeps them.
class TVornaLoggingSettings : public TInterfacedObject, public IVornaLoggingSettings {
public:
  std::string GetAppTitle() override { return fAppTitle; }
  void SetAppTitle(const std::string& value) override { fAppTitle = value; }
  std::string GetFolderPath() override { return fFolderPath; }
  void SetFolderPath(const std::string& value) override { fFolderPath = value; }
  std::string GetFileName() override { return fFileName; }
  void SetFileName(const std::string& value) override { fFileName = value; }
  bool GetLogByDate() override { return fLogByDate; }
  void SetLogByDate(bool value) override { fLogByDate = value; }
  std::string GetLogFileNameDateFormat() override { return fLogFileNameDateFormat; }
  void SetLogFileNameDateFormat(const std::string& value) override { fLogFileNameDateFormat = value; }
  int GetLogFileMaxSize() override { return fLogFileMaxSize; }
  void SetLogFileMaxSize(int value) override { fLogFileMaxSize = value; }
  bool GetGroupFilesInFolder() override { return fGroupFilesInFolder; }
  void SetGroupFilesInFolder(bool value) override { fGroupFilesInFolder = value; }

private:
  std::string fAppTitle, fFolderPath, fFileName;
  bool fLogByDate = false;
  std::string fLogFileNameDateFormat;
  int fLogFileMaxSize = 0;
  bool fGroupFilesInFolder = false;
};

// The application's exception handler slot (the GUI's event filter calls it for an exception that
// escaped an event); a logger with vnoYes installs its ExceptionHandler there.
using TApplicationExceptionHandler = std::function<void(TObject* sender, const Exception& e)>;
// Returns the slot itself, so callers can read, replace and restore it. It starts empty, and
// calling an empty std::function throws, so test it before a call.
TApplicationExceptionHandler& ApplicationOnException();

// Subclasses supply the output methods; the base keeps the settings, builds paths and links into
// exception handling. Construction alone is not enough, because folder, switches and handler are
// dealt with in Create, where virtual calls already reach the subclass.
class TCustomVornaLogger {
public:
  explicit TCustomVornaLogger(TVornaNeedOverwriteAppOnException overwrite = vnoYes)
      : fNeedOverwriteAppOnException(overwrite) {}
  virtual ~TCustomVornaLogger();
  // No copies: the installed handler points to one object, and a copy would restore the slot a
  // second time.
  TCustomVornaLogger(const TCustomVornaLogger&) = delete;
  TCustomVornaLogger& operator=(const TCustomVornaLogger&) = delete;

  // First step of ExceptionHandler. Overriding it changes what is logged, while the passing on to
  // the earlier handler stays in ExceptionHandler.
  virtual void HandleException(TObject* sender, const Exception& e) { SendException(sender, e); }
  virtual void SetLoggingTiming(bool value) { fLoggingTiming = value; }
  // Takes a full path and reports it with Write under "Log File"; the same path again does
  // nothing.
  virtual void SetLogFileName(const std::string& name);
  // Just stores the flag. Create passes false when the LOG_RAISE_ASSERTS switch is present,
  // whatever its value, and true otherwise.
  virtual void SetAssertionsExcept(bool value) { fAssertionsExcept = value; }
  // Creates the folder in use and, with grouping on, first names this run's folder from the
  // current time, so a repeated call can start another one.
  virtual void PrepareFolder();
  // The virtual constructor: Logger() calls it right after making the object.
  virtual void Create();
  // Works once; further calls return at once until Finalize. Null settings are accepted and leave
  // what Create chose.
  virtual void Initialize(const IRef<IVornaLoggingSettings>& settings);
  // Allows another Initialize but keeps folder, file name, level and the exception handler as they
  // are.
  virtual void Finalize() { fInitialzationDone = false; }

  // ---- output; the default logger does nothing
  virtual void Send(TVornaLogLevel level, const std::string& msg) = 0;
  virtual void Send(TVornaLogLevel level, std::string_view fmt, const std::vector<TVarRec>& args) = 0;
  virtual void Send(TVornaLogLevel level, const std::string& msg, const std::string& value) = 0;
  // A character literal lands here instead of being promoted to the int32_t form.
  virtual void Send(TVornaLogLevel level, const std::string& msg, char value) = 0;
  // Needed beside the std::string form: without it a literal as value would pick the bool
  // overload, since pointer to bool is a built-in conversion and beats one through a constructor.
  virtual void Send(TVornaLogLevel level, const std::string& msg, const char* value) = 0;
  virtual void Send(TVornaLogLevel level, const std::string& msg, int32_t value) = 0;
  virtual void Send(TVornaLogLevel level, const std::string& msg, uint16_t value) = 0;
  // asHex has no default. Leaving it out makes the call ambiguous, because uint32_t converts
  // equally well to the other number types.
  virtual void Send(TVornaLogLevel level, const std::string& msg, uint32_t value, bool asHex) = 0;
  virtual void Send(TVornaLogLevel level, const std::string& msg, int64_t value) = 0;
  // A plain double must be cast to long double, as it converts equally well to every number
  // overload here and the compiler rejects the call.
  virtual void Send(TVornaLogLevel level, const std::string& msg, long double value) = 0;
  virtual void Send(TVornaLogLevel level, const std::string& msg, bool value) = 0;
  virtual void Send(TVornaLogLevel level, const std::string& msg, TStrings* value) = 0;
  virtual void Send(TVornaLogLevel level, const std::string& msg, TObject* value) = 0;
  // From here on an int in second place gives the message type, as in Initialize's
  // Send(LOG_LEVEL_INITIALIZE, 40, text); the value forms repeat those above.
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, std::string_view fmt,
                    const std::vector<TVarRec>& args) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, const std::string& value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, char value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, const char* value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, int32_t value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, uint16_t value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, uint32_t value,
                    bool asHex) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, int64_t value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, long double value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, bool value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, TStrings* value) = 0;
  virtual void Send(TVornaLogLevel level, int msgType, const std::string& msg, TObject* value) = 0;

  // Named values ("Job Count").
  virtual void Write(const std::string& lineID, const std::string& value) = 0;
  // Write takes no level, so a caller that wants filtering tests NeedLogging itself. There is also
  // no const char* form: a bare literal as the value would choose bool, so pass a std::string, as
  // SetLogFileName does.
  virtual void Write(const std::string& lineID, const std::string& msg, const std::string& value) = 0;
  virtual void Write(const std::string& lineID, std::string_view fmt, const std::vector<TVarRec>& args) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, int32_t value) = 0;
  virtual void Write(const std::string& lineID, int32_t value) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, uint32_t value, bool asHex) = 0;
  virtual void Write(const std::string& lineID, uint32_t value, bool asHex) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, int64_t value) = 0;
  virtual void Write(const std::string& lineID, int64_t value) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, long double value) = 0;
  virtual void Write(const std::string& lineID, long double value) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, bool value) = 0;
  virtual void Write(const std::string& lineID, bool value) = 0;
  virtual void WriteDateTime(const std::string& lineID, const std::string& msg, TDateTime value) = 0;
  virtual void WriteDateTime(const std::string& lineID, TDateTime value) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, const TPoint& value) = 0;
  virtual void Write(const std::string& lineID, const TPoint& value) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, const TSmallPoint& value) = 0;
  virtual void Write(const std::string& lineID, const TSmallPoint& value) = 0;
  virtual void Write(const std::string& lineID, const std::string& msg, const TRect& value) = 0;
  virtual void Write(const std::string& lineID, const TRect& value) = 0;

  // The condition is an ordinary argument, so message and values are evaluated even when it is
  // false; costly ones need a test in the caller.
  virtual void SendIf(TVornaLogLevel level, bool condition, const std::string& msg) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, std::string_view fmt,
                      const std::vector<TVarRec>& args) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, const std::string& msg,
                      const std::string& value) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, const std::string& msg, int32_t value) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, const std::string& msg, TStrings* value) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, const std::string& msg, TObject* value) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, int msgType, const std::string& msg) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, int msgType, std::string_view fmt,
                      const std::vector<TVarRec>& args) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, int msgType, const std::string& msg,
                      const std::string& value) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, int msgType, const std::string& msg,
                      int32_t value) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, int msgType, const std::string& msg,
                      TStrings* value) = 0;
  virtual void SendIf(TVornaLogLevel level, bool condition, int msgType, const std::string& msg,
                      TObject* value) = 0;

  // Passing the object rather than its text lets a logger skip LoggingData when the level is not
  // wanted.
  virtual void SendData(TVornaLogLevel level, const std::string& msg,
                        const IRef<IVornaLoggingObject>& data) = 0;
  virtual void SendData(TVornaLogLevel level, int msgType, const std::string& msg,
                        const IRef<IVornaLoggingObject>& data) = 0;
  virtual void SendXmlData(TVornaLogLevel level, const std::string& msg, TStrings* xml) = 0;
  virtual void SendXmlData(TVornaLogLevel level, int msgType, const std::string& msg, TStrings* xml) = 0;
  virtual void SendXmlData(TVornaLogLevel level, const std::string& msg, const std::string& xml) = 0;
  virtual void SendXmlData(TVornaLogLevel level, int msgType, const std::string& msg,
                           const std::string& xml) = 0;
  // Has no level. The base HandleException forwards here, so escaped exceptions arrive by this way
  // too.
  virtual void SendException(TObject* sender, const Exception& e) = 0;
  virtual void SendNote(TVornaLogLevel level, const std::string& msg) = 0;
  virtual void EnterMethod(TVornaLogLevel level, const std::string& methodName) = 0;
  virtual void EnterMethod(TVornaLogLevel level, TObject* object, const std::string& methodName) = 0;
  virtual void ExitMethod(TVornaLogLevel level, const std::string& methodName) = 0;
  virtual void ExitMethod(TVornaLogLevel level, TObject* object, const std::string& methodName) = 0;
  virtual void ExitMethod(TVornaLogLevel level, TObject* object, const std::string& methodName,
                          const Variant& result) = 0;
  // The caller holds the result until it leaves the traced method.
  virtual IRef<IInterface> TraceMethod(TVornaLogLevel level, const std::string& methodName) = 0;
  // Keep the result in a named local: a temporary is destroyed at the end of its statement. It may
  // be null, as the default logger returns.
  virtual IRef<IInterface> TraceMethod(TVornaLogLevel level, TObject* object,
                                       const std::string& methodName) = 0;
  virtual void Category(TVornaLogCategory category) = 0;
  // Without the dot, which GeneratedFileName adds; RemoveOldLogs expects the same form.
  virtual std::string LogFileExtention() = 0;

  // Send(level, fmt, args) with a braced list: Send(1, "x %d", {5}) would take the Integer overload.
  void SendFmt(TVornaLogLevel level, std::string_view fmt, std::initializer_list<TVarRec> args) {
    Send(level, fmt, std::vector<TVarRec>(args));
  }

  // ---- state
  bool NeedLogging(TVornaLogLevel level) const { return level <= fLogLevel; }
  const std::string& LogFolder() const { return fFolderName; }
  // An empty name brings back DefaultLogFolder(); any other gets a trailing slash if it lacks one.
  void SetFolderName(const std::string& name);
  // Counts only for names generated afterwards; a LogFileName already set stays.
  void SetFileName(const std::string& name) { fFileName = name; }
  // Has to come before Create. Later it no longer removes an installed handler, which stays until
  // the destructor.
  void DontOverwriteAppOnException() { fNeedOverwriteAppOnException = vnoNo; }
  // A fresh copy for each call; changing it leaves the logger alone. The app title is empty
  // because the logger does not store it.
  IRef<IVornaLoggingSettings> Settings() const;
  // The mask has the same three characters for every password, so the length does not show, while
  // an empty result still tells that none was given.
  static std::string HidePassword(std::string_view value) { return value.empty() ? std::string() : "***"; }
  static std::string BoolToStr(bool value) { return value ? "True" : "False"; }
  // 0 stands for no date and gives an empty string.
  static std::string DateTimeToStr(TDateTime value);
  // Msg with its first "%s" (either case) replaced by Value, else Value + ": " + Msg.
  static std::string FormatSendDataMsg(std::string_view msg, std::string_view value);
  void ExceptionHandler(TObject* sender, const Exception& e);

  TVornaLogType LoggingType() const { return fLoggingType; }
  TVornaLogLevel LogLevel() const { return fLogLevel; }
  bool AssertionsExcept() const { return fAssertionsExcept; }
  bool LoggingTiming() const { return fLoggingTiming; }
  bool InitializationDone() const { return fInitialzationDone; }
  const std::string& LogFileName() const { return fLogFileName; }
  const std::string& FileName() const { return fFileName; }
  const std::string& LogGroupFolderName() const { return fLogGroupFolderName; }
  bool GroupFilesInFolder() const { return fGroupFilesInFolder; }
  TVornaNeedOverwriteAppOnException NeedOverwriteAppOnException() const {
    return fNeedOverwriteAppOnException;
  }
  // The folder in use: the log folder, then this run's group folder when grouping is on.
  std::string FolderInUse() const;
  // Folder in use, then the file name or "<date>_log", then "." and the extension.
  std::string GeneratedFileName();
  // "<file>_yyyyMMdd_hhmmss/" or "Log_yyyyMMdd_hhmmss/" for the given local time.
  std::string GroupFolderName(TDateTime at) const;

protected:
  TVornaLogType fLoggingType = vltLive;
  bool fLoggingTiming = false;
  // Stays 0 without the Log_Level switch, and NeedLogging then refuses levels 1 to 8.
  TVornaLogLevel fLogLevel = 0;
  // Empty makes GeneratedFileName use the date, for example "20240305_log" with the default
  // format.
  std::string fFileName;
  // Ends with a slash once set, and so does fLogGroupFolderName; FolderInUse joins the two as they
  // are.
  std::string fFolderName;
  std::string fLogGroupFolderName;
  std::string fLogFileName;
  bool fGroupFilesInFolder = false;
  bool fAssertionsExcept = true;
  bool fInitialzationDone = false;
  bool fLogByDate = true;
  std::string fLogFileNameDateFormat = "yyyyMMdd";
  int fLogFileMaxSize = 100;
  // The slot's former content, which may be empty; kept for passing exceptions on and for the
  // destructor to put back.
  TApplicationExceptionHandler fApplicationHandler;
  TVornaNeedOverwriteAppOnException fNeedOverwriteAppOnException;
  bool fHandlerInstalled = false;
};

// Every output operation does nothing and creates nothing on disk.
class TDefaultVornaLogger : public TCustomVornaLogger {
public:
  // With vnoNo, escaped exceptions keep going to whatever handler the slot already holds.
  TDefaultVornaLogger() : TCustomVornaLogger(vnoNo) {}
  // Empty as well, so a derived logger that wants escaped exceptions overrides this; overriding
  // SendException alone is not enough.
  void HandleException(TObject*, const Exception&) override {}
  // Keeps the disk untouched even with Log_Type FILE. A derived file logger calls
  // TCustomVornaLogger::PrepareFolder in its override.
  void PrepareFolder() override {}
  // Forces vnoNo on derived classes too. One that wants the slot sets fNeedOverwriteAppOnException
  // to vnoYes and calls TCustomVornaLogger::Create directly.
  void Create() override {
    DontOverwriteAppOnException();
    // Still reads the switches and sets the folder name, so level and type are known here too.
    TCustomVornaLogger::Create();
  }

  // A derived class that overrides one Send hides the others for calls through its own type unless
  // it adds a using declaration; through the TCustomVornaLogger reference from Logger() all remain
  // visible.
  void Send(TVornaLogLevel, const std::string&) override {}
  void Send(TVornaLogLevel, std::string_view, const std::vector<TVarRec>&) override {}
  void Send(TVornaLogLevel, const std::string&, const std::string&) override {}
  void Send(TVornaLogLevel, const std::string&, char) override {}
  void Send(TVornaLogLevel, const std::string&, const char*) override {}
  void Send(TVornaLogLevel, const std::string&, int32_t) override {}
  void Send(TVornaLogLevel, const std::string&, uint16_t) override {}
  void Send(TVornaLogLevel, const std::string&, uint32_t, bool) override {}
  void Send(TVornaLogLevel, const std::string&, int64_t) override {}
  void Send(TVornaLogLevel, const std::string&, long double) override {}
  void Send(TVornaLogLevel, const std::string&, bool) override {}
  void Send(TVornaLogLevel, const std::string&, TStrings*) override {}
  void Send(TVornaLogLevel, const std::string&, TObject*) override {}
  void Send(TVornaLogLevel, int, const std::string&) override {}
  void Send(TVornaLogLevel, int, std::string_view, const std::vector<TVarRec>&) override {}
  void Send(TVornaLogLevel, int, const std::string&, const std::string&) override {}
  void Send(TVornaLogLevel, int, const std::string&, char) override {}
  void Send(TVornaLogLevel, int, const std::string&, const char*) override {}
  void Send(TVornaLogLevel, int, const std::string&, int32_t) override {}
  void Send(TVornaLogLevel, int, const std::string&, uint16_t) override {}
  void Send(TVornaLogLevel, int, const std::string&, uint32_t, bool) override {}
  void Send(TVornaLogLevel, int, const std::string&, int64_t) override {}
  void Send(TVornaLogLevel, int, const std::string&, long double) override {}
  void Send(TVornaLogLevel, int, const std::string&, bool) override {}
  void Send(TVornaLogLevel, int, const std::string&, TStrings*) override {}
  void Send(TVornaLogLevel, int, const std::string&, TObject*) override {}

  void Write(const std::string&, const std::string&) override {}
  void Write(const std::string&, const std::string&, const std::string&) override {}
  void Write(const std::string&, std::string_view, const std::vector<TVarRec>&) override {}
  void Write(const std::string&, const std::string&, int32_t) override {}
  void Write(const std::string&, int32_t) override {}
  void Write(const std::string&, const std::string&, uint32_t, bool) override {}
  void Write(const std::string&, uint32_t, bool) override {}
  void Write(const std::string&, const std::string&, int64_t) override {}
  void Write(const std::string&, int64_t) override {}
  void Write(const std::string&, const std::string&, long double) override {}
  void Write(const std::string&, long double) override {}
  void Write(const std::string&, const std::string&, bool) override {}
  void Write(const std::string&, bool) override {}
  void WriteDateTime(const std::string&, const std::string&, TDateTime) override {}
  void WriteDateTime(const std::string&, TDateTime) override {}
  void Write(const std::string&, const std::string&, const TPoint&) override {}
  void Write(const std::string&, const TPoint&) override {}
  void Write(const std::string&, const std::string&, const TSmallPoint&) override {}
  void Write(const std::string&, const TSmallPoint&) override {}
  void Write(const std::string&, const std::string&, const TRect&) override {}
  void Write(const std::string&, const TRect&) override {}

  void SendIf(TVornaLogLevel, bool, const std::string&) override {}
  void SendIf(TVornaLogLevel, bool, std::string_view, const std::vector<TVarRec>&) override {}
  void SendIf(TVornaLogLevel, bool, const std::string&, const std::string&) override {}
  void SendIf(TVornaLogLevel, bool, const std::string&, int32_t) override {}
  void SendIf(TVornaLogLevel, bool, const std::string&, TStrings*) override {}
  void SendIf(TVornaLogLevel, bool, const std::string&, TObject*) override {}
  void SendIf(TVornaLogLevel, bool, int, const std::string&) override {}
  void SendIf(TVornaLogLevel, bool, int, std::string_view, const std::vector<TVarRec>&) override {}
  void SendIf(TVornaLogLevel, bool, int, const std::string&, const std::string&) override {}
  void SendIf(TVornaLogLevel, bool, int, const std::string&, int32_t) override {}
  void SendIf(TVornaLogLevel, bool, int, const std::string&, TStrings*) override {}
  void SendIf(TVornaLogLevel, bool, int, const std::string&, TObject*) override {}

  // The object is not asked for anything, so LoggingData does not run.
  void SendData(TVornaLogLevel, const std::string&, const IRef<IVornaLoggingObject>&) override {}
  void SendData(TVornaLogLevel, int, const std::string&, const IRef<IVornaLoggingObject>&) override {}
  void SendXmlData(TVornaLogLevel, const std::string&, TStrings*) override {}
  void SendXmlData(TVornaLogLevel, int, const std::string&, TStrings*) override {}
  void SendXmlData(TVornaLogLevel, const std::string&, const std::string&) override {}
  void SendXmlData(TVornaLogLevel, int, const std::string&, const std::string&) override {}
  void SendException(TObject*, const Exception&) override {}
  void SendNote(TVornaLogLevel, const std::string&) override {}
  void EnterMethod(TVornaLogLevel, const std::string&) override {}
  void EnterMethod(TVornaLogLevel, TObject*, const std::string&) override {}
  void ExitMethod(TVornaLogLevel, const std::string&) override {}
  void ExitMethod(TVornaLogLevel, TObject*, const std::string&) override {}
  void ExitMethod(TVornaLogLevel, TObject*, const std::string&, const Variant&) override {}
  // Null is a valid answer: the caller holds it but must not call through it.
  IRef<IInterface> TraceMethod(TVornaLogLevel, const std::string&) override { return nullptr; }
  IRef<IInterface> TraceMethod(TVornaLogLevel, TObject*, const std::string&) override { return nullptr; }
  void Category(TVornaLogCategory) override {}
  // A logger with files returns its own extension; given this empty one, RemoveOldLogs returns
  // without deleting.
  std::string LogFileExtention() override { return {}; }
};

// A class reference: makes a logger of the registered class (Logger() then calls its Create).
using TDefaultVornaLoggerClass = std::unique_ptr<TDefaultVornaLogger> (*)();

// The process-wide logger, made on the first call from the registered class, else a TDefaultVornaLogger.
TCustomVornaLogger& Logger();
// An empty class or the class already stored is ignored; no effect on a logger already made.
void RegisterLoggerClass(TDefaultVornaLoggerClass loggerClass);
// Frees the logger and forgets the registration (library unload, tests).
void FreeLogger();

// The parameter after "-name" or "/name" (name ignoring case); the first match wins. False when absent;
// an empty value when the switch is the last parameter.
bool FindSwitchValue(std::string_view name, std::string& value);

// Where logs go unless the settings say otherwise: $XDG_STATE_HOME/quellbar/ (~/.local/state/quellbar/).
std::string DefaultLogFolder();

// Deletes, below folder, files "*.<extension>" and run folders ("Log_" or "<name>_" followed by
// yyyyMMdd_hhmmss) created more than 7 whole days ago (birth time, else modification time). Nothing else
// is touched; symbolic links are never followed; single failures are ignored. Nothing happens when an
// argument is empty.
void RemoveOldLogs(const std::string& folder, const std::string& extension);
// The same against the given clock (Unix seconds), for tests.
void RemoveOldLogs(const std::string& folder, const std::string& extension, int64_t nowUnixSeconds);
