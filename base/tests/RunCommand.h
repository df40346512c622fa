#pragma once
// Runs a shell command for a test and gives its standard output and exit status.
#include <cstdio>
#include <string>

inline std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  status = -1;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  status = pclose(p);
  return out;
}
