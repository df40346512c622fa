/*
 * Converts a spreadsheet file to CSV in a headless LibreOffice process and parses the output into
 * rows of fields. Read keeps profile, output and log in one temporary folder, which is removed on
 * return and on a throw alike. A non-zero exit status or a missing CSV raises an error that
 * carries the process's log.
 */
#include "store/export/tests/LibreOffice.h"
#include "store/export/tests/Delimited.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace libreoffice {

namespace {

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs Args, output to Log; the exit status.
int Run(const std::vector<std::string>& Args, const std::string& Log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so descriptor 2 copies the already opened log and both
  // streams share one write position.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> argv;
  for (const auto& a : Args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + Args[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  // A child killed by a signal yields 128 plus the signal number, as in shells: SIGKILL (9) gives
  // 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TSheet Read(const std::string& File, const std::string& InFilter) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "quellbar-soffice-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on tmpl is the folder's real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
  struct TRemove {
    std::string Dir;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(Dir, ec);
    }
  } remove{tmpl};
  // a profile of its own, so that parallel runs do not meet in the user's profile
  std::vector<std::string> args = {QUELLBAR_SOFFICE, "--headless", "--norestore", "--nolockcheck",
                                   "-env:UserInstallation=file://" + tmpl + "/profile"};
  if (!InFilter.empty()) args.push_back("--infilter=" + InFilter);
  // comma, double quote, UTF-8, from line 1, standard cells, no quoting of all texts, plain values
  args.insert(args.end(), {"--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false",
                           "--outdir", tmpl + "/out", File});
  std::string log = tmpl + "/soffice.log";
  int rc = Run(args, log);
  // The converter names its output after the input's stem: book.xlsx becomes out/book.csv.
  std::string csv = tmpl + "/out/" + fs::path(File).stem().string() + ".csv";
  if (rc != 0 || !fs::exists(csv))
    throw std::runtime_error("LibreOffice did not convert " + File + " (" + std::to_string(rc) + "): " +
                             ReadAll(log));
  return ParseCsv(ReadAll(csv));
}

TSheet ParseCsv(const std::string& Text) {
  // With true, a bare LF also ends a record, while a line break inside quotes stays in its field.
  return exporttests::ParseDelimited(Text, ',', true);
}

int TextEncodingOf(unsigned CodePage) {
  switch (CodePage) {
  case 866:
    return 30;
  case 1251:
    return 34;
  default:
    return 0;
  }
}

} // namespace libreoffice
