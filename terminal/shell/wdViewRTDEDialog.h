#pragma once
// TdlgViewRTDE: one event of the export log (SYS_RTDELOG): its status picture, number, time, status text
// and the full reason. One instance at a time, freed when closed.
#include <QPointer>

#include "terminal/shell/wdViewRecordDialog.h"

class QLabel;
class QPlainTextEdit;

class TdlgViewRTDE : public TdlgViewRecord {
public:
  explicit TdlgViewRTDE(QWidget* Owner = nullptr);
  ~TdlgViewRTDE() override;
  // The single viewer, made on first use over the application's main form.
  static TdlgViewRTDE* Instance();
  // The open viewer, or null.
  static TdlgViewRTDE* Existing();

  QWidget* StateImage = nullptr;
  QLabel *laNumber = nullptr, *laTIme = nullptr, *laStatus = nullptr;
  QPlainTextEdit* meDescription = nullptr;
  // The picture shown: 0 closed, 1 active, 2 failed, -1 none.
  int ImageIndex = -1;

protected:
  void UpdateContents() override;
  void Localize() override;

private:
  QLabel *fNumberCaption = nullptr, *fTimeCaption = nullptr, *fStatusCaption = nullptr,
         *fDescriptionCaption = nullptr;
};

// The 48-pixel status pictures (closed, active, failed), drawn by us.
class QPixmap;
QPixmap RtdeStatePicture(int Index);
