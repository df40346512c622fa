#pragma once
// TWininetFileLogger: the logger of the "avklog" and "fulllog" switches. It writes only the information
// service's HTTP exchanges, one UTF-8 file a day ("http_yyyy-MM-dd[-full].log" in the query-log folder):
// a stamped ">>>n>>> URI" line and the request headers when a query starts, a stamped "<<<n<<< URI" line,
// the response headers and (full mode) the response body when it ends. A query's lines are written
// under the logger's lock, so blocks of different threads never interleave; the response body is carried
// per thread from the response message to the end of the query.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rtl/DateTime.h"
#include "terminal/foundation/LogManager.h"
#include "terminal/foundation/wdLogging.h"

class TWininetFileLogger : public TDefaultVornaLogger {
public:
  TWininetFileLogger();
  ~TWininetFileLogger() override;

  void Initialize(const IRef<IVornaLoggingSettings>& settings) override;
  void Finalize() override;
  void SendData(TVornaLogLevel level, const std::string& msg, const IRef<IVornaLoggingObject>& data) override;
  void SendData(TVornaLogLevel level, int msgType, const std::string& msg,
                const IRef<IVornaLoggingObject>& data) override;
  void SendXmlData(TVornaLogLevel level, const std::string& msg, TStrings* xml) override;
  void SendXmlData(TVornaLogLevel level, int msgType, const std::string& msg, TStrings* xml) override;
  void SendXmlData(TVornaLogLevel level, const std::string& msg, const std::string& xml) override;
  void SendXmlData(TVornaLogLevel level, int msgType, const std::string& msg, const std::string& xml) override;

  // "%s/http_%s%s.log": the folder, the day of Now "yyyy-MM-dd", "-full" in full mode.
  std::string FileNameFor(TDateTime now) const;
  // The file in use ("" while none is open); a numbered duplicate when the name was locked.
  std::string CurrentFileName() const;

  // What the file name and the old-log removal are measured against; tests set them before use.
  std::function<TDateTime()> Clock = [] { return Now(); };
  std::string Folder;   // the query-log folder when empty
  uint8_t Mode = 0;     // LoggingMode when 0

private:
  void OpenOrRollOver(); // fLock held
  void CloseFile();      // fLock held
  void WriteStamped(const std::string& text);
  void WritePlain(std::string text);
  bool FullMode() const;
  void SetPendingBody(std::string body);

  mutable std::recursive_mutex fLock;
  std::unique_ptr<TPreciseClock> fClock;
  std::unique_ptr<TLogFile> fFile;
  std::string fFileName;
};

// The header lines after the line "Name=" of Lines: each later line that, trimmed, starts with "=",
// its text after that "=" and CR LF. Empty when there is no such name.
std::string HeaderBlock(const TStrings& lines, const std::string& name);

// Deletes in Folder the files named "http_" or "avk_", a date "yyyy-MM-dd", "-full" optional, a
// duplicate number optional and ".log", whose date is more than 7 days before Today. Nothing else goes.
void DeleteOldTrafficLogs(const std::string& folder, TDateTime today);

// Unit start-up: TWininetFileLogger becomes the logger class when LoggingMode is not 0.
void InitializeWininetLogging();
