#pragma once
// The help system the forms' F1 and help calls go through: viewers register with the help manager, which
// hands a request by context, topic or keyword to the first viewer that understands it; a selector
// chooses when several do. A WinHelp tester may be installed; nothing here consults it beyond keeping it.
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"

class QWidget;
class IHelpManager;

class ICustomHelpViewer {
public:
  virtual ~ICustomHelpViewer() = default;
  virtual std::string GetViewerName() = 0;
  // above 0 when the viewer can show help on HelpString
  virtual int UnderstandsKeyword(const std::string& HelpString) = 0;
  virtual std::unique_ptr<TStringList> GetHelpStrings(const std::string& HelpString) = 0;
  virtual bool CanShowTableOfContents() = 0;
  virtual void ShowTableOfContents() = 0;
  virtual void ShowHelp(const std::string& HelpString) = 0;
  virtual void NotifyID(int ViewerID) = 0;
  virtual void SoftShutDown() = 0;
  virtual void ShutDown() = 0;
};

class IExtendedHelpViewer {
public:
  virtual ~IExtendedHelpViewer() = default;
  virtual bool UnderstandsTopic(const std::string& Topic) = 0;
  virtual void DisplayTopic(const std::string& Topic) = 0;
  virtual bool UnderstandsContext(int ContextID, const std::string& HelpFileName) = 0;
  virtual void DisplayHelpByContext(int ContextID, const std::string& HelpFileName) = 0;
};

class IHelpSelector {
public:
  virtual ~IHelpSelector() = default;
  virtual int SelectKeyword(TStringList& Keywords) = 0;
  virtual int TableOfContents(TStringList& Contents) = 0;
};

class IWinHelpTester {
public:
  virtual ~IWinHelpTester() = default;
  virtual bool CanShowALink(const std::string& ALink, const std::string& FileName) = 0;
  virtual bool CanShowTopic(const std::string& Topic, const std::string& FileName) = 0;
  virtual bool CanShowContext(int Context, const std::string& FileName) = 0;
  virtual std::unique_ptr<TStringList> GetHelpStrings(const std::string& ALink) = 0;
  virtual std::string GetHelpPath() = 0;
  virtual std::string GetDefaultHelpFile() = 0;
};

class IHelpManager {
public:
  virtual ~IHelpManager() = default;
  // the window help windows belong to (the application's main form), or null
  virtual QWidget* GetHandle() = 0;
  virtual std::string GetHelpFile() = 0;
  // the viewer of that identifier goes away
  virtual void Release(int ViewerID) = 0;
};

class THelpManager : public IHelpManager {
public:
  // Registers a viewer (once: a second registration of the same viewer gives its identifier again),
  // tells it its identifier and gives the manager it talks to.
  int RegisterViewer(const std::shared_ptr<ICustomHelpViewer>& Viewer, IHelpManager*& Manager);
  void SetHelpSelector(std::shared_ptr<IHelpSelector> Selector) { fSelector = std::move(Selector); }
  IHelpSelector* HelpSelector() const { return fSelector.get(); }
  void SetWinHelpTester(std::shared_ptr<IWinHelpTester> Tester) { fWinHelpTester = std::move(Tester); }
  IWinHelpTester* WinHelpTester() const { return fWinHelpTester.get(); }
  int ViewerCount() const { return int(fViewers.size()); }

  // The help file of requests that name none; empty: the application's.
  std::string HelpFile;

  // Each gives true when a viewer took the request.
  bool ShowContextHelp(int ContextID, const std::string& HelpFileName);
  bool ShowTopicHelp(const std::string& Topic, const std::string& HelpFileName);
  bool ShowHelp(const std::string& Keyword, const std::string& HelpFileName);
  bool ShowTableOfContents();
  // Soft shut-down of every viewer (their windows close).
  void SoftShutDown();

  QWidget* GetHandle() override;
  std::string GetHelpFile() override;
  void Release(int ViewerID) override;

private:
  struct TEntry {
    int ID;
    std::shared_ptr<ICustomHelpViewer> Viewer;
  };
  std::vector<TEntry> fViewers;
  std::shared_ptr<IHelpSelector> fSelector;
  std::shared_ptr<IWinHelpTester> fWinHelpTester;
  int fNextID = 1;
};

// The process's help manager (main thread).
THelpManager& HelpSystem();
