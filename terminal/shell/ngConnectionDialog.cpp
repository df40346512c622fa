/*
 * Builds the profile dialog by stacking a TfrmNGConnection above a right-aligned row with the base
 * class's Ok and Cancel.
 */
#include "terminal/shell/ngConnectionDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "terminal/shell/ngConnectionFrame.h"

TdlgNGConnection::TdlgNGConnection(QWidget* owner, TNGConnections* Connections, TNGConnection* Current)
    : TdlgBaseConnection(owner, Connections, Current) {
  AddClassName("TdlgNGConnection");
  setObjectName("dlgNGConnection");
  frmConnection = new TfrmNGConnection(this);
  frmConnection->gbZLK->hide();
  // Arrange reads this flag, and the frame's constructor has already run it with true, so the rows
  // disappear at the next Load.
  frmConnection->ShowDerivedHosts = false;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frmConnection, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Ok);
  buttons->addWidget(Cancel);
  layout->addLayout(buttons);
  resize(380, 200);
}
