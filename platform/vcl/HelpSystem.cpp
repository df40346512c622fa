/*
 * Keeps a list of registered help viewers and passes each help request to one of them. Context and
 * topic requests go to the first viewer, in registration order, that understands them; keyword and
 * contents requests gather candidates and let the selector choose among several. The request
 * methods return false when nothing was shown.
 */
#include "platform/vcl/HelpSystem.h"

#include "platform/vcl/Application.h"

THelpManager& HelpSystem() {
  static THelpManager manager;
  return manager;
}

// Registering the same viewer twice returns its existing ID without a second NotifyID; Manager is
// set in both cases.
int THelpManager::RegisterViewer(const std::shared_ptr<ICustomHelpViewer>& Viewer, IHelpManager*& Manager) {
  Manager = this;
  for (const TEntry& e : fViewers)
    if (e.Viewer == Viewer)
      return e.ID;
  const int id = fNextID++;
  fViewers.push_back({id, Viewer});
  Viewer->NotifyID(id);
  return id;
}

void THelpManager::Release(int ViewerID) {
  std::erase_if(fViewers, [&](const TEntry& e) { return e.ID == ViewerID; });
}

QWidget* THelpManager::GetHandle() {
  return Application().MainForm();
}

std::string THelpManager::GetHelpFile() {
  return HelpFile;
}

bool THelpManager::ShowContextHelp(int ContextID, const std::string& HelpFileName) {
  // The copy keeps the loop valid and the viewer alive if Release erases its entry during the
  // call.
  const auto viewers = fViewers; // a viewer may release itself while showing
  for (const TEntry& e : viewers)
    if (auto* x = dynamic_cast<IExtendedHelpViewer*>(e.Viewer.get()); x && x->UnderstandsContext(ContextID, HelpFileName)) {
      x->DisplayHelpByContext(ContextID, HelpFileName);
      return true;
    }
  return false;
}

bool THelpManager::ShowTopicHelp(const std::string& Topic, const std::string&) {
  const auto viewers = fViewers;
  for (const TEntry& e : viewers)
    if (auto* x = dynamic_cast<IExtendedHelpViewer*>(e.Viewer.get()); x && x->UnderstandsTopic(Topic)) {
      x->DisplayTopic(Topic);
      return true;
    }
  return false;
}

bool THelpManager::ShowHelp(const std::string& Keyword, const std::string&) {
  // every entry of every viewer that understands the keyword; the selector picks one of several
  std::vector<std::shared_ptr<ICustomHelpViewer>> owners;
  TStringList entries;
  for (const TEntry& e : fViewers)
    if (e.Viewer->UnderstandsKeyword(Keyword) > 0)
      if (auto list = e.Viewer->GetHelpStrings(Keyword))
        for (int i = 0; i < list->Count(); ++i) {
          // Entries and owners grow in step, so one index serves both: with two strings from A and
          // one from B, choice 2 reaches B.
          entries.Add(list->Get(i));
          owners.push_back(e.Viewer);
        }
  if (owners.empty())
    return false;
  int chosen = 0;
  if (owners.size() > 1 && fSelector)
    chosen = fSelector->SelectKeyword(entries);
  // A negative or too large choice shows nothing; without a selector the first entry is taken.
  if (chosen < 0 || chosen >= int(owners.size()))
    return false;
  owners[size_t(chosen)]->ShowHelp(entries.Get(chosen));
  return true;
}

bool THelpManager::ShowTableOfContents() {
  std::vector<std::shared_ptr<ICustomHelpViewer>> able;
  TStringList names;
  for (const TEntry& e : fViewers)
    if (e.Viewer->CanShowTableOfContents()) {
      able.push_back(e.Viewer);
      names.Add(e.Viewer->GetViewerName());
    }
  if (able.empty())
    return false;
  int chosen = 0;
  if (able.size() > 1 && fSelector)
    chosen = fSelector->TableOfContents(names);
  // Same index rule as in ShowHelp, with one name per able viewer.
  if (chosen < 0 || chosen >= int(able.size()))
    return false;
  able[size_t(chosen)]->ShowTableOfContents();
  return true;
}

void THelpManager::SoftShutDown() {
  // Viewers may release themselves here too; those that don't stay registered.
  const auto viewers = fViewers;
  for (const TEntry& e : viewers)
    e.Viewer->SoftShutDown();
}
