#pragma once
// A compiled HTML help file (.chm) read through CHMLib: its objects by path, the contents and index
// sitemaps, the context map and the file's own settings (title, default topic).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct chmFile;

// One entry of a contents (.hhc) or index (.hhk) sitemap.
struct TChmSitemapItem {
  std::string Name;
  std::string Local; // the topic inside the file, "" for a heading
  int Level = 0;     // 0 for the top level
};

// Parses sitemap HTML: the OBJECT blocks of type "text/sitemap" with their "Name" and "Local"
// parameters, levels from the nesting of UL.
std::vector<TChmSitemapItem> ParseChmSitemap(const std::string& Html);

class TChmFile {
public:
  // Opens FileName; null when it is missing, unreadable or no compiled help file.
  static std::unique_ptr<TChmFile> Open(const std::string& FileName);
  ~TChmFile();
  TChmFile(const TChmFile&) = delete;
  TChmFile& operator=(const TChmFile&) = delete;

  const std::string& FileName() const { return fFileName; }
  // The object at Path ("/intro.htm" or "intro.htm"), at most 64 MiB; nothing when there is none.
  std::optional<std::string> Read(const std::string& Path) const;
  bool Exists(const std::string& Path) const;
  // The path of an object as the file stores it, with a leading "/", for a topic written in any case or
  // with a folder the file does not have ("C:/help/x.htm" finds "/x.htm"); empty when none matches.
  std::string Resolve(const std::string& Topic) const;

  const std::string& Title() const { return fTitle; }
  // The default topic ("/intro.htm"), else the first topic of the contents, else "".
  std::string DefaultTopic() const;
  std::vector<TChmSitemapItem> Contents() const;
  std::vector<TChmSitemapItem> Index() const;
  // The topic of a help context from the file's context map, or "".
  std::string ContextTopic(uint32_t ContextID) const;

private:
  TChmFile() = default;
  void ReadSystem();
  std::vector<TChmSitemapItem> Sitemap(const std::string& Named, const char* Extension) const;

  chmFile* fHandle = nullptr;
  std::string fFileName;
  std::vector<std::string> fPaths; // every object, as stored
  std::string fTitle, fDefaultTopic, fContentsFile, fIndexFile;
};
