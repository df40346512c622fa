/*
 * Gives a test its own folder on disk for the lifetime of one object: the constructor makes it,
 * Write fills it and the destructor deletes it.
 */
#pragma once
// A temporary folder of the test's own, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

class TTempFolder {
public:
  TTempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zrLocaleXXXXXX").string();
    // mkdtemp overwrites the trailing X characters in place, so tmpl holds the real path
    // afterwards.
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    fPath = tmpl;
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  const std::string& Path() const { return fPath; }
  std::string Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = std::filesystem::path(fPath) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

private:
  std::string fPath;
};
