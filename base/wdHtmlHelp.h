#pragma once
// The help viewer for compiled help files: it takes the help system's requests by context, topic and
// keyword for .chm files and sends them to our help window (wdHtmlHelpWindow). A WinHelp tester that
// answers no is installed beside it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vcl/HelpSystem.h"

class QWidget;

class TLyrHtmlHelpViewer : public ICustomHelpViewer, public IExtendedHelpViewer, public IHelpSelector {
public:
  using THtmlHelpFunction = QWidget* (*)(QWidget*, const std::string&, unsigned, uintptr_t);
  TLyrHtmlHelpViewer();
  ~TLyrHtmlHelpViewer() override;

  void CallHtmlHelp(const std::string& FileName, unsigned Command, uintptr_t Data);
  std::string GetHelpFileName();
  static bool IsChmFile(const std::string& FileName);
  std::string HtmlExt = ".htm";

  std::string GetViewerName() override { return FViewerName; }
  int UnderstandsKeyword(const std::string& HelpString) override;
  std::unique_ptr<TStringList> GetHelpStrings(const std::string& HelpString) override;
  bool CanShowTableOfContents() override { return true; }
  void ShowTableOfContents() override;
  void ShowHelp(const std::string& HelpString) override;
  void NotifyID(int ViewerID) override { FViewerID = ViewerID; }
  void SoftShutDown() override;
  void ShutDown() override;

  bool UnderstandsTopic(const std::string& Topic) override;
  void DisplayTopic(const std::string& Topic) override;
  bool UnderstandsContext(int ContextID, const std::string& HelpFileName) override;
  void DisplayHelpByContext(int ContextID, const std::string& HelpFileName) override;

  int SelectKeyword(TStringList& Keywords) override;
  int TableOfContents(TStringList& Contents) override;

  // Tells the help manager that the viewer goes away and lets the manager go.
  void InternalShutdown();
  int ViewerID() const { return FViewerID; }
  IHelpManager* HelpManager() const { return FHelpManager; }
  IHelpManager*& HelpManagerSlot() { return FHelpManager; }
  // the entry point requests go to (our help window's unless replaced, as tests do)
  void SetHtmlHelpFunction(THtmlHelpFunction Function) { FHtmlHelpFunction = Function; }

private:
  int FViewerID = 0;
  std::string FViewerName = "LyrHtmlHelp";
  THtmlHelpFunction FHtmlHelpFunction = nullptr;
  IHelpManager* FHelpManager = nullptr;
};

class TLyrWinHelpTester : public IWinHelpTester {
public:
  bool CanShowALink(const std::string&, const std::string&) override { return false; }
  bool CanShowTopic(const std::string&, const std::string&) override { return false; }
  bool CanShowContext(int, const std::string&) override { return false; }
  std::unique_ptr<TStringList> GetHelpStrings(const std::string& ALink) override;
  std::string GetHelpPath() override { return {}; }
  std::string GetDefaultHelpFile() override { return {}; }
};

// The single viewer, null after it is gone.
extern TLyrHtmlHelpViewer* LyrHelpViewer;
// Creates the viewer, registers it with the help system as viewer and selector and installs the
// WinHelp tester; once per process (later calls do nothing).
void InitializeHtmlHelp();
