#pragma once
// TdlgBaseConnection ("Connection Profile"): edits one profile of a list being edited (the options
// dialog's copy) through the first child that is an IBaseConnectionFrame; OK needs a name that no other
// profile of the list has, letter case aside.
#include <string>

#include "base/wdBaseOkCancelDialog.h"

class IBaseConnectionFrame;
class TNGConnection;
class TNGConnections;

class TdlgBaseConnection : public TdlgBaseOkCancel {
public:
  TdlgBaseConnection(QWidget* owner, TNGConnections* Connections, TNGConnection* Current);

  // Runs the dialog; a refused name keeps it open (with the answer hook: asks again). After OK the
  // frame has saved into the edited profile.
  int ShowModal() override;
  void UpdateActions() override;
  // Trims the name back into the frame; false (after the message) when empty or not unique.
  bool ValidateName();
  IBaseConnectionFrame* Frame();

protected:
  void FormShow() override;
  void PrepareModal() override;

  TNGConnections* fConnections;
  TNGConnection* fCurrentItem;
  std::string fNotUnique;

private:
  void LoadFrame();
  bool fLoaded = false;
};
