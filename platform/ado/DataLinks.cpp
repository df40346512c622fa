/*
 * Locates the user's data-link folder, lists and chooses the file DSNs in it, and supplies the
 * registered data sources and per-driver keywords that the data-source dialog offers. Listing and
 * choosing both go through DataLinkDir, which creates the folder when it is not there.
 */
#include "platform/ado/DataLinks.h"

#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "controls/controls/CommonDialogs.h"
#include "platform/ado/ADODB.h"
#include "platform/rtl/RtlString.h"

namespace fs = std::filesystem;

std::string DataLinkDir() {
  std::string base;
  // A relative XDG_DATA_HOME is passed over in favour of HOME: with HOME=/home/u the result is
  // /home/u/.local/share/quellbar/DataLinks.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.local/share";
  else
    base = "/tmp";
  std::string dir = base + "/quellbar/DataLinks";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    // Only a folder made here gets the owner-only mode; one that already exists keeps its own.
    chmod(dir.c_str(), 0700);
  }
  return dir;
}

std::vector<std::string> GetDataLinkFiles(const std::string& Folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // If the folder cannot be opened, the iterator starts at its end and the list stays empty.
  for (auto& e : fs::directory_iterator(Folder.empty() ? DataLinkDir() : Folder, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string name = e.path().filename().string();
    if (name.size() > 4 && AnsiSameText(name.substr(name.size() - 4), ".dsn")) out.push_back(name);
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  return out;
}

std::string PromptDataLinkFile(QWidget* Owner, const std::string& Initial) {
  std::string dir = DataLinkDir();
  TVornaOpenDialog dialog;
  dialog.Title = "Select Data Link File";
  dialog.Filter = "Data link files|*.dsn|All files|*";
  dialog.DefaultExt = "dsn";
  dialog.InitialDir = dir;
  if (!Initial.empty())
    dialog.FileName = Initial.find('/') == std::string::npos ? dir + "/" + Initial : Initial;
  dialog.SetPopupParent(Owner);
  if (!dialog.Execute()) return {};
  fs::path chosen(dialog.FileName);
  std::error_code ec;
  // Compares the folders themselves, not their spelling, so a path through a symbolic link still
  // yields the bare name; an error counts as a different folder and yields the full path.
  if (fs::equivalent(chosen.parent_path(), dir, ec)) return chosen.filename().string();
  return dialog.FileName;
}

std::vector<std::pair<std::string, std::string>> OdbcDataSources() {
  std::vector<std::pair<std::string, std::string>> out;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return out;
  // The ODBC version has to be set before the environment is used for anything else.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1], desc[512];
  SQLSMALLINT nl = 0, dl = 0;
  SQLUSMALLINT dir = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(SQLDataSources(env, dir, name, sizeof name, &nl, desc, sizeof desc, &dl))) {
    out.emplace_back(reinterpret_cast<char*>(name), reinterpret_cast<char*>(desc));
    dir = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return out;
}

std::vector<std::string> DriverKeywords(const std::string& Driver) {
  // Matched as a substring in upper case, so "PostgreSQL Unicode" is found by POSTGRES.
  std::string d = UpperCase(Driver);
  if (d.find("SQLITE") != std::string::npos) return {"Database", "Timeout", "SyncPragma", "NoTXN"};
  if (d.find("POSTGRES") != std::string::npos) return {"Server", "Port", "Database", "UID", "PWD", "SSLmode"};
  return {};
}
