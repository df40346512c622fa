// Settings files changed by hand, as a damaged disk or a hostile copy would change them: the desktop
// layout in many ways, and every other settings file truncated, garbled or made a link out of the
// folder. The start stays bounded and answering, the user is told which file was set aside, what is
// written back never outgrows what was read, and no temporary file stays. Also: a settings folder
// that cannot be written asks Retry or Close, and the logs of a session land in the README's folder.
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/E2EFixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int MsSince(Clock::time_point t) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

void WriteAll(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

std::string Repeat(const std::string& Text, int Count) {
  std::string s;
  s.reserve(Text.size() * size_t(Count));
  for (int i = 0; i < Count; ++i) s += Text;
  return s;
}

// The temporary files of an atomic save ("NAME.tmpXXXXXX") in Folder.
std::vector<std::string> TempFiles(const std::string& Folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Folder, ec))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

// A start watched as a user would feel it: the driver pinged every 100 ms (the first answer comes
// once the event loop runs), until the session is open and the desktop stops growing.
struct TWatched {
  bool Session = false;
  int SessionMs = -1;   // from the launch
  int FirstPingMs = -1; // from the launch
  int LongestPingMs = 0;
  int Windows = 0;
};

TWatched Watch(TE2ETerminal& T, int LimitMs) {
  TWatched w;
  const Clock::time_point launch = Clock::now();
  if (T.Command("ping", LimitMs).value("ok").toBool()) w.FirstPingMs = MsSince(launch);
  int stable = 0, last = -1;
  while (MsSince(launch) < LimitMs && w.FirstPingMs >= 0) {
    const Clock::time_point sent = Clock::now();
    const bool ok = T.Command("ping", 5000).value("ok").toBool();
    w.LongestPingMs = std::max(w.LongestPingMs, ok ? MsSince(sent) : 5000);
    if (!ok) break;
    const QJsonObject s = T.Command("state", 5000);
    if (s.value("session").toBool() && !w.Session) {
      w.Session = true;
      w.SessionMs = MsSince(launch);
    }
    const int windows = s.value("windows").toInt();
    stable = windows == last ? stable + 1 : 0;
    last = windows;
    w.Windows = windows;
    if (w.Session && stable >= 15) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return w;
}

// The first run's desktop: one securities window, as the layout file holds it.
struct TBase {
  std::string Layout; // the whole of layout.xml
  std::string Window; // the window's element
  std::string Name;   // its element name
};

// The element Name that begins at the first "<Name " or "<Name>" of Text, to its end tag.
std::string ElementText(const std::string& Text, const std::string& Name) {
  size_t b = Text.find("<" + Name + " ");
  if (b == std::string::npos) b = Text.find("<" + Name + ">");
  if (b == std::string::npos) return {};
  const size_t open = Text.find('>', b);
  if (open != std::string::npos && Text[open - 1] == '/') return Text.substr(b, open + 1 - b);
  const size_t e = Text.find("</" + Name + ">", b);
  return e == std::string::npos ? std::string() : Text.substr(b, e + Name.size() + 3 - b);
}

std::string ReplaceFirst(std::string Text, const std::string& What, const std::string& With) {
  const size_t p = Text.find(What);
  if (p != std::string::npos) Text.replace(p, What.size(), With);
  return Text;
}

// The window with Inner put just before its end tag.
std::string WithInside(const TBase& B, const std::string& Inner) {
  std::string w = B.Window;
  w.insert(w.rfind("</" + B.Name + ">"), Inner);
  return w;
}

std::string WithWindow(const TBase& B, const std::string& Window) {
  return ReplaceFirst(B.Layout, B.Window, Window);
}

// The window's "Template" with Inner in place of its child Child (or added).
std::string WithTemplateChild(const TBase& B, const std::string& Child, const std::string& Inner) {
  std::string w = B.Window;
  const std::string old = ElementText(w, Child);
  if (!old.empty()) return ReplaceFirst(w, old, Inner);
  const size_t end = w.find("</Template>");
  if (end != std::string::npos) return w.insert(end, Inner);
  return WithInside(B, "<Template>" + Inner + "</Template>");
}

// Every attribute value of Text that is a whole number becomes one of Values in turn.
std::string NumbersReplaced(const std::string& Text, const std::vector<std::string>& Values) {
  static const std::regex number("=\"-?[0-9]+\"");
  std::string out;
  size_t i = 0;
  auto it = std::sregex_iterator(Text.begin(), Text.end(), number);
  size_t pos = 0;
  for (; it != std::sregex_iterator(); ++it) {
    out.append(Text, pos, size_t(it->position()) - pos);
    out += "=\"" + Values[i++ % Values.size()] + "\"";
    pos = size_t(it->position() + it->length());
  }
  out.append(Text, pos, std::string::npos);
  return out;
}

std::string Nested(const char* Name, int Depth) {
  return Repeat(std::string("<") + Name + ">", Depth) + Repeat(std::string("</") + Name + ">", Depth);
}

std::string Garbage(size_t Size) {
  std::string s;
  for (size_t i = 0; i < Size; ++i) s += char((i * 7919 + 13) % 256);
  return s;
}

struct TLayoutCase {
  const char* Name;
  // the layout file's new text (empty: the first run's layout as it is)
  std::function<std::string(const TBase&)> Make;
  bool SetAside; // the file is refused: set aside and the user told
  // after the file is written, in the settings folder: more damage (a link, stale temporary files)
  std::function<void(const std::string& Folder, const std::string& Home)> Also = nullptr;
};

void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TLayoutCase> LayoutCases() {
  return {
      {"DeepStyles",
       [](const TBase& b) { return WithWindow(b, WithInside(b, "<Styles>" + Nested("Item", 20000) + "</Styles>")); },
       true},
      {"ThreeHundredCopies", [](const TBase& b) { return WithWindow(b, Repeat(b.Window + "\n", 300)); }, false},
      {"TwoHundredSheets",
       [](const TBase& b) {
         std::string sheets = "<Sheets ShowLayerCaptions=\"1\">";
         for (int i = 0; i < 200; ++i)
           sheets += "<Sheet Name=\"" + Repeat(std::to_string(i % 10), 2000) + "\" ID=\"{not-a-guid-" +
                     std::to_string(i) + "}\" Icon=\"-2147483648\">" + (i % 50 == 0 ? b.Window : "") + "</Sheet>";
         sheets += "</Sheets>";
         std::string l = ReplaceFirst(b.Layout, ElementText(b.Layout, "Sheets"), sheets);
         return std::regex_replace(l, std::regex("Active=\"-?[0-9]+\""), "Active=\"2147483647\"");
       },
       false},
      {"FiveThousandColumns",
       [](const TBase& b) {
         std::string columns = "<Columns>";
         for (int i = 0; i < 5000; ++i)
           columns += "<Column Name=\"" + std::string(i % 2 ? "SECID" : "C" + std::to_string(i)) + "\" Width=\"-" +
                      std::to_string(i + 1) + "\" Fixed=\"1\"/>";
         columns += "</Columns>";
         std::string order;
         for (int i = 0; i < 10000; ++i) order += (i ? "," : "") + std::string(i % 3 ? "SECID" : "NOSUCH DESC");
         TBase t = b;
         t.Window = WithTemplateChild(b, "Columns", columns);
         return WithWindow(b, WithTemplateChild(t, "Order", "<Order>" + order + "</Order>"));
       },
       false},
      {"NestedFilter",
       [](const TBase& b) {
         const std::string brackets = Repeat("(", 5000) + "SECID = 'A'" + Repeat(")", 5000);
         std::string filter = "<Filter Active=\"1\"><Param Name=\"SECID\" text=\"" + brackets +
                              "\"/><Param Name=\"" + brackets + "\" text=\"x\"/></Filter>";
         std::string w = b.Window;
         const std::string old = ElementText(w, "Filter");
         return WithWindow(b, old.empty() ? WithInside(b, filter) : ReplaceFirst(w, old, filter));
       },
       false},
      {"ExtremePositions",
       [](const TBase& b) {
         std::string l = std::regex_replace(b.Layout, std::regex("<Position [^>]*?(/?)>"),
                                            "<Position x=\"2147483647\" y=\"-2147483648\" w=\"-2147483648\" "
                                            "h=\"2147483647\" maximized=\"0\"$1>");
         l = std::regex_replace(l, std::regex("<Bounds [^>]*?(/?)>"),
                                "<Bounds x=\"-2147483648\" y=\"2147483647\" w=\"2147483647\" h=\"-1\"$1>");
         // and a second window far the other way
         return ReplaceFirst(l, "</" + b.Name + ">",
                             "</" + b.Name + ">" +
                                 std::regex_replace(b.Window, std::regex("<Position [^>]*?(/?)>"),
                                                    "<Position x=\"-2147483648\" y=\"2147483647\" w=\"0\" h=\"0\"$1>"));
       },
       false},
      {"NotNumbers", [](const TBase& b) { return NumbersReplaced(b.Layout, {"abc", "1e400", "NaN", "0x10", ""}); },
       false},
      {"UnknownKindsAndCodes",
       [](const TBase& b) {
         std::string w = std::regex_replace(b.Window, std::regex("Code=\"[^\"]*\""), "Code=\"NO.SUCH.CODE\"");
         std::string other = ReplaceFirst(b.Window, "<" + b.Name, "<TfrNoSuchWindow");
         other = ReplaceFirst(other, "</" + b.Name + ">", "</TfrNoSuchWindow>");
         return WithWindow(b, b.Window + w + other + "<Board Market=\"nowhere\"><Sheets><Sheet Name=\"x\">" + b.Window +
                                  "</Sheet></Sheets></Board>");
       },
       false},
      {"StaleTemporaryFiles", [](const TBase& b) { return b.Layout; }, false,
       [](const std::string& folder, const std::string&) {
         WriteAll(folder + "/layout.xml.tmpK9x2Qa", "<layouts><Layout");
         WriteAll(folder + "/config.xml.tmp0AbCdE", "");
       }},
      {"Truncated", [](const TBase& b) { return b.Layout.substr(0, b.Layout.size() / 2); }, true},
      {"RandomBytes", [](const TBase&) { return Garbage(300000); }, true},
      {"LinkOutOfTheFolder", [](const TBase&) { return std::string(); }, true,
       [](const std::string& folder, const std::string& home) {
         // a link to another user's file: never read, never copied into the .bak
         WriteAll(home + "/secret.xml", "<layouts><Layout Type=\"session\"><Secret/></Layout></layouts>");
         fs::remove(folder + "/layout.xml");
         fs::create_symlink(home + "/secret.xml", folder + "/layout.xml");
       }},
  };
}

class DamagedLayouts : public E2EFixture, public ::testing::WithParamInterface<TLayoutCase> {
protected:
  std::string Folder() const { return Home + "/config/VORNA/Quellbar"; }
  // The first run: a securities window with rows, then quit.
  TBase FirstRun() {
    TBase b;
    auto t = Start();
    if (!t->WaitForSession()) return b;
    t->Fire("tbxi_grp17_Secs");
    const int w = t->WaitForWindow("TfrBrowseTable", 10);
    if (w < 0) return b;
    b.Name = t->Windows().at(w).toObject().value("layout").toString().toStdString();
    if (t->Quit() != 0) return b;
    b.Layout = ReadWholeFile(Folder() + "/layout.xml");
    b.Window = ElementText(b.Layout, b.Name);
    return b;
  }
};

// The user is told of File in a question: its name, the name it was set aside as, and their folder,
// each quoted.
bool Told(const QJsonArray& Questions, const std::string& File) {
  const std::string name = fs::path(File).filename().string(), folder = fs::path(File).parent_path().string();
  for (const QJsonValue v : Questions) {
    const std::string instruction = v.toObject().value("instruction").toString().toStdString();
    const std::string content = v.toObject().value("content").toString().toStdString();
    if (instruction.find("“" + name + "”") != std::string::npos &&
        instruction.find("“" + name + ".bak”") != std::string::npos &&
        content.find("“" + folder + "”") != std::string::npos)
      return true;
  }
  return false;
}

TEST_P(DamagedLayouts, OpensInBoundedTimeAnsweringAndWritesBackNoMore) {
  const TLayoutCase& c = GetParam();
  const TBase base = FirstRun();
  ASSERT_FALSE(base.Window.empty()) << "the first run saved no window:\n" << base.Layout;
  const std::string layout = Folder() + "/layout.xml";
  const std::string text = c.Make(base);
  if (!text.empty()) WriteAll(layout, text);
  if (c.Also) c.Also(Folder(), Home);
  const uintmax_t read = fs::is_symlink(layout) ? fs::file_size(fs::canonical(layout)) : fs::file_size(layout);

  auto t = Start();
  const TWatched w = Watch(*t, 20000);
  ASSERT_GE(w.FirstPingMs, 0) << t->Fate() << "\n" << t->Output();
  RecordProperty("SessionMs", w.SessionMs);
  RecordProperty("LongestPingMs", w.LongestPingMs);
  RecordProperty("Windows", w.Windows);
  EXPECT_TRUE(w.Session) << t->Output();
  EXPECT_LT(w.SessionMs, 10000) << "the session took too long to open";
  EXPECT_LE(w.LongestPingMs, 1000) << "the terminal stopped answering during the start";
  EXPECT_TRUE(TempFiles(Folder()).empty()) << TempFiles(Folder()).front();
  const QJsonArray questions = t->Questions();
  if (c.SetAside) {
    EXPECT_TRUE(Told(questions, layout)) << QJsonDocument(questions).toJson().toStdString();
    EXPECT_TRUE(fs::exists(fs::symlink_status(layout + ".bak")));
  } else {
    EXPECT_FALSE(fs::exists(fs::symlink_status(layout + ".bak"))) << "a readable layout was set aside";
  }
  // every window lies on its desktop with a positive size
  for (const QJsonValue v : t->Windows()) {
    const QJsonArray g = v.toObject().value("geometry").toArray(), a = v.toObject().value("area").toArray();
    ASSERT_EQ(g.size(), 4);
    EXPECT_GT(g[2].toInt(), 0);
    EXPECT_GT(g[3].toInt(), 0);
    if (a.size() == 2 && a[0].toInt() > 0 && a[1].toInt() > 0) {
      EXPECT_LT(g[0].toInt(), a[0].toInt()) << QJsonDocument(v.toObject()).toJson().toStdString();
      EXPECT_LT(g[1].toInt(), a[1].toInt()) << QJsonDocument(v.toObject()).toJson().toStdString();
      EXPECT_GT(g[0].toInt() + g[2].toInt(), 0) << QJsonDocument(v.toObject()).toJson().toStdString();
      EXPECT_GE(g[1].toInt(), 0) << QJsonDocument(v.toObject()).toJson().toStdString();
    }
  }
  const Clock::time_point quit = Clock::now();
  EXPECT_EQ(t->Quit(), 0) << t->Output();
  EXPECT_LT(MsSince(quit), 10000);
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(layout))) << "no layout written at exit";
  // (a layout set aside gives the default desktop, which may outgrow a short damaged file)
  EXPECT_LE(fs::file_size(layout), 2 * std::max<uintmax_t>(read, c.SetAside ? base.Layout.size() : 1))
      << "the layout grew";
  EXPECT_TRUE(TempFiles(Folder()).empty());
  if (std::string(c.Name) == "LinkOutOfTheFolder") {
    EXPECT_EQ(ReadWholeFile(Home + "/secret.xml"), "<layouts><Layout Type=\"session\"><Secret/></Layout></layouts>");
    EXPECT_EQ(ReadWholeFile(layout).find("Secret"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(layout + ".bak")) << "the link's target was copied";
  }

  // and the next start is a clean one: nothing set aside, nothing told again
  auto again = Start();
  ASSERT_TRUE(again->WaitForSession()) << again->Output();
  EXPECT_FALSE(Told(again->Questions(), layout));
  EXPECT_EQ(again->Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(E2E, DamagedLayouts, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<TLayoutCase>& i) { return std::string(i.param.Name); });

// The other settings files, damaged: the user is told which file was set aside and where, and the
// terminal comes up (a lost connection profile leaves it without session). Templates and filters are
// read once a table window binds its table, so both runs open the securities window.
struct TFileCase {
  const char* File;
  const char* Damage; // "truncated", "garbage", "link"
  bool Session;       // the session still opens
};

void PrintTo(const TFileCase& c, std::ostream* os) { *os << c.File << "_" << c.Damage; }

class DamagedSettingsFiles : public E2EFixture, public ::testing::WithParamInterface<TFileCase> {};

TEST_P(DamagedSettingsFiles, TheUserIsToldWhichFileWasSetAside) {
  const TFileCase& c = GetParam();
  const std::string folder = Home + "/config/VORNA/Quellbar", file = folder + "/" + c.File;
  {
    auto t = Start();
    ASSERT_TRUE(t->WaitForSession()) << t->Output();
    ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
    ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 1), 0) << t->Output();
    ASSERT_EQ(t->Quit(), 0) << t->Output();
  }
  ASSERT_TRUE(fs::exists(file)) << c.File << " was not written by the first run";
  const std::string damage = c.Damage;
  if (damage == "truncated") WriteAll(file, ReadWholeFile(file).substr(0, ReadWholeFile(file).size() / 2));
  if (damage == "garbage") WriteAll(file, Garbage(4096));
  if (damage == "link") {
    WriteAll(Home + "/elsewhere.xml", ReadWholeFile(file));
    fs::remove(file);
    fs::create_symlink(Home + "/elsewhere.xml", file);
  }
  auto t = Start();
  const TWatched w = Watch(*t, c.Session ? 20000 : 8000);
  ASSERT_GE(w.FirstPingMs, 0) << t->Fate() << "\n" << t->Output();
  EXPECT_LE(w.LongestPingMs, 1000);
  if (c.Session) {
    EXPECT_TRUE(w.Session) << t->Output();
    if (t->Windows().isEmpty()) {
      EXPECT_TRUE(t->Fire("tbxi_grp17_Secs"));
    }
    EXPECT_GE(t->WaitForWindow("TfrBrowseTable", 1), 0) << t->Output();
  }
  // the notice comes from the event loop once the file was read
  for (int i = 0; i < 50 && !Told(t->Questions(), file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Told(t->Questions(), file)) << QJsonDocument(t->Questions()).toJson().toStdString();
  EXPECT_NE(t->Output().find("Settings file \"" + file + "\" could not be read and was set aside as \"" + file + ".bak\""),
            std::string::npos)
      << t->Output();
  EXPECT_EQ(t->Quit(), 0) << t->Output();
  EXPECT_TRUE(fs::exists(fs::symlink_status(file + ".bak")));
  if (damage == "link") {
    EXPECT_TRUE(fs::is_symlink(file + ".bak"));
  }
}

const TFileCase FileCases[] = {
    {"config.xml", "garbage", false}, {"config.xml", "link", false},   {"profile.xml", "truncated", true},
    {"profile.xml", "garbage", true}, {"profile.xml", "link", true},      {"template.xml", "truncated", true},
    {"template.xml", "link", true},   {"filters.xml", "garbage", true},
};

INSTANTIATE_TEST_SUITE_P(E2E, DamagedSettingsFiles, ::testing::ValuesIn(FileCases),
                         [](const ::testing::TestParamInfo<TFileCase>& i) {
                           std::string n = std::string(i.param.File) + "_" + i.param.Damage;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

using E2ESettingsFolder = E2EFixture;

// The settings folder cannot be written: saving a desktop asks Retry or Close; Retry tries again
// (and asks again while the folder stays read-only), Close gives up and the session goes on; once the
// folder is writable again, Retry saves.
TEST_F(E2ESettingsFolder, AReadOnlyFolderAsksRetryOrClose) {
  const std::string folder = Home + "/config/VORNA/Quellbar";
  auto t = Start();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 1), 0);
  auto saveDesktop = [&](const char* name) {
    t->Answer({{"match", "dlgDesktopName"},
               {"result", 2},
               {"once", true},
               {"set", QJsonObject{{"Preset", name}}},
               {"click", "Append"}});
    return t->Fire("DesktopSave");
  };
  auto saveQuestions = [&] {
    QJsonArray out;
    for (const QJsonValue v : t->Questions())
      if (v.toObject().value("instruction").toString() == "Error saving application settings into file") out.append(v);
    return out;
  };
  const std::string before = ReadWholeFile(folder + "/layout.xml");
  {
    TReadOnlyFolder locked(folder);
    ASSERT_TRUE(locked.Done());
    t->Answer({{"match", "Error saving application settings into file"}, {"result", 4}, {"once", true}});
    t->Answer({{"match", "Error saving application settings into file"}, {"result", 8}, {"once", true}});
    ASSERT_TRUE(saveDesktop("Locked"));
    const QJsonArray asked = saveQuestions();
    ASSERT_EQ(asked.size(), 2) << QJsonDocument(t->Questions()).toJson().toStdString();
    for (const QJsonValue v : asked) {
      EXPECT_EQ(v.toObject().value("buttons").toArray(), (QJsonArray{4, 8}));
      EXPECT_NE(v.toObject().value("content").toString().toStdString().find(folder + "/layout.xml"), std::string::npos);
    }
    EXPECT_EQ(asked[0].toObject().value("answer").toInt(), 4);
    EXPECT_EQ(asked[1].toObject().value("answer").toInt(), 8);
    EXPECT_TRUE(t->Command("ping").value("ok").toBool());
    EXPECT_EQ(ReadWholeFile(folder + "/layout.xml"), before);
  }
  // writable again: the question answered Retry is not needed, the save goes through
  ASSERT_TRUE(saveDesktop("Free"));
  EXPECT_EQ(saveQuestions().size(), 2);
  EXPECT_NE(ReadWholeFile(folder + "/layout.xml").find("Name=\"Free\""), std::string::npos);
  EXPECT_TRUE(TempFiles(folder).empty());
  EXPECT_EQ(t->Quit(), 0) << t->Output();
}

using E2ELogs = E2EFixture;

// With the HTTP traffic log switched on, a session's exchanges are logged in the folder the README
// names, and none lands elsewhere below the home folder.
TEST_F(E2ELogs, ASessionsLogsLandInTheReadmesFolder) {
  const std::string logs = Home + "/data/VORNA/Quellbar (64-bit)/Logs";
  auto t = Start({"-nocheckupdate", "-avklog", "/LOGON", "ANONYMOUS"});
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Fire("tbxi_grp17_Secs"));
  ASSERT_GE(t->WaitForWindow("TfrBrowseTable", 10), 0);
  EXPECT_EQ(t->Quit(), 0) << t->Output();
  std::vector<std::string> http, avk, elsewhere;
  for (const auto& [path, text] : FilesBelow(Home)) {
    const std::string name = fs::path(path).filename().string();
    if (fs::path(path).extension() != ".log") continue;
    if (fs::path(path).parent_path() != fs::path(logs)) {
      elsewhere.push_back(path);
      continue;
    }
    if (name.rfind("http_", 0) == 0) {
      http.push_back(path);
      EXPECT_NE(text.find("***** Logging started *****"), std::string::npos) << path;
      EXPECT_NE(text.find("***** Logging stopped *****"), std::string::npos) << path;
      EXPECT_NE(text.find(">>>"), std::string::npos) << "no request logged in " << path;
    }
    if (name.rfind("avk_", 0) == 0) avk.push_back(path);
  }
  EXPECT_EQ(http.size(), 1u);
  EXPECT_EQ(avk.size(), 1u);
  EXPECT_TRUE(elsewhere.empty()) << elsewhere.front();
  // the README names that folder
  const std::string readme = ReadWholeFile(std::string(QUELLBAR_SOURCE_DIR) + "/README.md");
  EXPECT_NE(readme.find("`$XDG_DATA_HOME/VORNA/Quellbar (64-bit)/Logs/`"), std::string::npos);
}

} // namespace
