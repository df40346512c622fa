#pragma once
// TdlgNGConnection: the profile dialog over the terminal's connection frame (name, host; port in debug
// mode), without the streaming group and the derived hosts' captions.
#include "terminal/shell/wdBaseConnectionDialog.h"

class TfrmNGConnection;

class TdlgNGConnection : public TdlgBaseConnection {
public:
  TdlgNGConnection(QWidget* owner, TNGConnections* Connections, TNGConnection* Current);
  TfrmNGConnection* frmConnection;
};
