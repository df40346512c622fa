/*
 * Turns requests from the help system into commands for a help window. The viewer works out the
 * current help file, ignores the request unless that is a .chm file, and sends a command through
 * CallHtmlHelp to a replaceable function pointer. InitializeHtmlHelp creates the one registered
 * viewer, which a static holder keeps alive while LyrHelpViewer gives plain access to it. When the
 * library is unloaded, a static object makes the viewer release its place in the help manager.
 */
#include "base/wdHtmlHelp.h"

#include <dlfcn.h>

#include <algorithm>

#include "base/wdHtmlHelpWindow.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"

TLyrHtmlHelpViewer* LyrHelpViewer = nullptr;

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// the folder of this library's own file
std::string LibraryFolder() {
  Dl_info info{};
  // The address of a function in this library leads the loader to the library's own file. The
  // trailing slash is kept, so "/opt/app/lib.so" gives "/opt/app/" and a file name can be appended
  // directly.
  if (!dladdr(reinterpret_cast<void*>(&InitializeHtmlHelp), &info) || !info.dli_fname)
    return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::shared_ptr<TLyrHtmlHelpViewer>& ViewerHolder() {
  static std::shared_ptr<TLyrHtmlHelpViewer> holder;
  return holder;
}

// the viewer leaves the help manager when the library goes
struct TFinalization {
  ~TFinalization() {
    // The pointer is null when no viewer was created or the viewer has already been destroyed, as
    // its destructor clears it.
    if (LyrHelpViewer)
      LyrHelpViewer->InternalShutdown();
  }
} finalization;

} // namespace

TLyrHtmlHelpViewer::TLyrHtmlHelpViewer() {
  // the help control of this platform is our own window, always there
  FHtmlHelpFunction = &HtmlHelp;
}

TLyrHtmlHelpViewer::~TLyrHtmlHelpViewer() {
  // The comparison keeps the destruction of some other instance from clearing the registered
  // viewer's pointer.
  if (LyrHelpViewer == this)
    LyrHelpViewer = nullptr;
  FHtmlHelpFunction = nullptr;
}

void TLyrHtmlHelpViewer::CallHtmlHelp(const std::string& FileName, unsigned Command, uintptr_t Data) {
  if (!FHtmlHelpFunction || Command == HH_GET_LAST_ERROR)
    return;
  // Closing concerns every help window, so no owner, file or data is passed on.
  if (Command == HH_CLOSE_ALL) {
    FHtmlHelpFunction(nullptr, {}, Command, 0);
    return;
  }
  FHtmlHelpFunction(FHelpManager ? FHelpManager->GetHandle() : nullptr, FileName, Command, Data);
}

std::string TLyrHtmlHelpViewer::GetHelpFileName() {
  std::string name = FHelpManager ? FHelpManager->GetHelpFile() : std::string();
  if (name.empty())
    name = Application().HelpFile;
  // A bare name such as "guide.chm" is looked for beside this library; a name containing a slash
  // is used as it stands.
  if (!name.empty() && name.find('/') == std::string::npos)
    name = LibraryFolder() + name;
  return name;
}

bool TLyrHtmlHelpViewer::IsChmFile(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  return dot != std::string::npos && Lower(FileName.substr(dot)) == ".chm";
}

// The keyword itself is not looked up: any keyword counts as understood once, provided the current
// help file is a .chm file.
int TLyrHtmlHelpViewer::UnderstandsKeyword(const std::string&) {
  return IsChmFile(GetHelpFileName()) ? 1 : 0;
}

std::unique_ptr<TStringList> TLyrHtmlHelpViewer::GetHelpStrings(const std::string& HelpString) {
  auto list = std::make_unique<TStringList>();
  // The viewer's name before the colon is what SelectKeyword recognises and ShowHelp strips off
  // again.
  list->Add(Format("%s: %s", {FViewerName, HelpString}));
  return list;
}

void TLyrHtmlHelpViewer::ShowTableOfContents() {
  const std::string file = GetHelpFileName();
  if (IsChmFile(file))
    CallHtmlHelp(file, HH_DISPLAY_TOC, 0);
}

void TLyrHtmlHelpViewer::ShowHelp(const std::string& HelpString) {
  const std::string file = GetHelpFileName();
  if (!IsChmFile(file))
    return;
  const size_t colon = HelpString.find(':');
  // "LyrHtmlHelp: printing" gives "printing"; a string without a colon is used whole.
  const std::string keyword = Trim(colon == std::string::npos ? HelpString : HelpString.substr(colon + 1));
  // The pointer is valid only during this call, so the receiving function must read or copy the
  // keyword before it returns.
  CallHtmlHelp(file, HH_DISPLAY_INDEX, reinterpret_cast<uintptr_t>(keyword.c_str()));
}

void TLyrHtmlHelpViewer::SoftShutDown() {
  CallHtmlHelp({}, HH_CLOSE_ALL, 0);
}

// Closes the windows and forgets the manager without calling Release, unlike InternalShutdown,
// where the viewer itself is the one leaving.
void TLyrHtmlHelpViewer::ShutDown() {
  SoftShutDown();
  FHelpManager = nullptr;
}

bool TLyrHtmlHelpViewer::UnderstandsTopic(const std::string&) {
  return IsChmFile(GetHelpFileName());
}

void TLyrHtmlHelpViewer::DisplayTopic(const std::string& Topic) {
  const std::string file = GetHelpFileName();
  if (!IsChmFile(file))
    return;
  std::string topic = Topic;
  const size_t dot = topic.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : Lower(topic.substr(dot));
  // A topic "print" becomes "print.htm", while "print.html" stays unchanged; the comparison
  // ignores letter case.
  if (ext != ".htm" && ext != ".html")
    topic += HtmlExt;
  CallHtmlHelp(file + "::/" + topic, HH_DISPLAY_TOPIC, 0);
}

bool TLyrHtmlHelpViewer::UnderstandsContext(int, const std::string& HelpFileName) {
  return IsChmFile(HelpFileName);
}

void TLyrHtmlHelpViewer::DisplayHelpByContext(int ContextID, const std::string&) {
  // the current help file, not the one given
  const std::string file = GetHelpFileName();
  // Going through 32 unsigned bits first prevents sign extension: -1 is sent as 4294967295, not as
  // a 64-bit value with all bits set.
  if (IsChmFile(file))
    CallHtmlHelp(file, HH_HELP_CONTEXT, uintptr_t(uint32_t(ContextID)));
}

int TLyrHtmlHelpViewer::SelectKeyword(TStringList& Keywords) {
  for (int i = 0; i < Keywords.Count(); ++i) {
    const std::string entry = Keywords.Get(i);
    if (entry.substr(0, entry.find(':')) == FViewerName)
      return i;
  }
  // With no entry of this viewer the first one is chosen.
  return 0;
}

int TLyrHtmlHelpViewer::TableOfContents(TStringList& Contents) {
  return Contents.IndexOf(FViewerName);
}

void TLyrHtmlHelpViewer::InternalShutdown() {
  // The manager is told before the pointer is dropped; a second call finds null and does nothing.
  if (FHelpManager)
    FHelpManager->Release(FViewerID);
  FHelpManager = nullptr;
}

std::unique_ptr<TStringList> TLyrWinHelpTester::GetHelpStrings(const std::string& ALink) {
  auto list = std::make_unique<TStringList>();
  list->Add(": " + ALink);
  return list;
}

void InitializeHtmlHelp() {
  if (ViewerHolder())
    return;
  auto viewer = std::make_shared<TLyrHtmlHelpViewer>();
  ViewerHolder() = viewer;
  LyrHelpViewer = viewer.get();
  // The slot is a reference to the viewer's own manager field, so registration can fill it in.
  HelpSystem().RegisterViewer(viewer, viewer->HelpManagerSlot());
  // This pointer shares ownership with the viewer's, so both roles keep the same single object
  // alive.
  HelpSystem().SetHelpSelector(std::shared_ptr<IHelpSelector>(viewer, viewer.get()));
  HelpSystem().SetWinHelpTester(std::make_shared<TLyrWinHelpTester>());
}
