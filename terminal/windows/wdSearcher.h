#pragma once
// TfmSearch: the small box of a table window's incremental search. It only collects the text, the
// direction and the match mode and asks its owner to search (OnSearch), 400 ms after the last key.
#include <functional>
#include <string>

#include "base/wdBaseForm.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

class TfmSearch;
using TSearchEvent = std::function<void(TfmSearch* Sender, bool& Found)>;

class TfmSearch : public TfmBase {
public:
  explicit TfmSearch(QWidget* owner = nullptr);
  ~TfmSearch() override;

  QLineEdit* Edit;
  QCheckBox* StartsWith;
  QPushButton *FindBack, *FindNext;
  QTimer* Timer;

  // Its edit's left edge at screen X, its bottom one pixel above screen Y, inside the work area.
  void Popup(int X, int Y);
  void SetPropmt(const std::string& Prompt);
  const std::string& GetPrompt() const { return fPrompt; }
  std::string GetSearchText() const;
  void SetSearchText(const std::string& Text);
  bool IsStartsWith() const;
  bool Backward() const { return fBackward; }
  bool FromNext() const { return fFromNext; }
  bool SearchPerformed() const { return fSearchPerformed; }
  void DoSearch();
  void FindBackClick();
  void FindNextClick();

  TSearchEvent OnSearch;
  std::function<void(TfmSearch* Sender)> OnHide;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool PreviewKey(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Step(bool Backward);
  std::string fOriginal, fPrompt;
  bool fBackward = false, fFromNext = false, fSearchPerformed = false;
};
