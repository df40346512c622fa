#pragma once
// TfrmNGConnection: edits one connection profile (name, host, port, the derived sign-on and news hosts,
// the streaming end point). The sign-on host, the news host and a default end point follow the host as
// it is typed; port, sign-on and news edits are shown only in debug mode, labels otherwise.
#include <functional>
#include <string>

#include "base/wdBaseFrame.h"
#include "terminal/shell/wdBaseConnectionFrame.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class TVornaNumberEdit;

// The derived hosts of a typed host: false (and both left alone) for a host without a dot or with only
// digits before its first dot (a numeric address).
bool DeriveConnectionHosts(const std::string& Host, std::string& SignOnHost, std::string& NewsHost);
// The port a port edit's text stands for: 80 for text that is no number in 1..65535.
int ValidConnectionPort(const std::string& Text);

class TfrmNGConnection : public TfrBase, public IBaseConnectionFrame {
public:
  explicit TfrmNGConnection(QWidget* parent = nullptr);

  // IBaseConnectionFrame
  std::string GetProfileName() override;
  void SetProfileName(const std::string& Name) override;
  void Load(TNGConnection* Connection) override;
  void Save(TNGConnection* Connection) override;

  // The name row.
  bool GetEditable() const;
  void SetEditable(bool Value);
  // What leaving the port edit does (also run by Save).
  void PortExit();
  bool IsNewConnection() const { return fIsNewConnection; }
  // Whether Load shows the debug-only edits; IsDebugMode unless a test replaces it.
  static std::function<bool()> DebugMode;
  // The sign-on and news rows (the profile dialog shows neither).
  bool ShowDerivedHosts = true;

  QWidget* paName;
  QLabel* lName;
  QLineEdit* edName;
  QGroupBox* gbAVK;
  QLabel *lHost, *lPort, *lKordentCaption, *lNewsCaption;
  QLineEdit* edHost;
  TVornaNumberEdit* nePort;
  QLineEdit *edKordent, *edNews;
  QLabel *lKordent, *lNews;
  QGroupBox* gbZLK;
  QLabel *lEndPoint, *lDomain;
  QLineEdit *edEndPoint, *edDomain;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void HostChange();
  void Arrange();
  TNGConnection* fConnection = nullptr;
  bool fIsNewConnection = false;
  bool fLoading = false;
};
