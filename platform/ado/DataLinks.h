#pragma once
// Data links: ODBC file DSNs (".dsn") in the user's data-link folder, the chooser of such a file and the
// data-source dialog that builds an ODBC connection string over the registered drivers and DSNs.
#include <string>
#include <utility>
#include <vector>

class QWidget;

// $XDG_DATA_HOME/quellbar/DataLinks (~/.local/share/... when unset), made 0700 on first use.
std::string DataLinkDir();
// The bare names of the ".dsn" files of the folder (the data-link folder when empty), sorted.
std::vector<std::string> GetDataLinkFiles(const std::string& Folder = {});
// A file chosen in an open dialog started in the data-link folder (Initial: a bare name there or a
// path); the bare name for a file of that folder, else the full path; empty when cancelled.
std::string PromptDataLinkFile(QWidget* Owner, const std::string& Initial);
// The data-source dialog started from a connection string; the string built, or Initial when cancelled.
std::string PromptDataSource(QWidget* Owner, const std::string& Initial);

// The registered data sources: (name, driver description), user and system ones.
std::vector<std::pair<std::string, std::string>> OdbcDataSources();
// The connection keywords offered for a driver: those of its family (SQLite, PostgreSQL), else none.
std::vector<std::string> DriverKeywords(const std::string& Driver);
