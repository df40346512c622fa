#pragma once
// TfrStyleScheme: the "Fonts and colors" editor of the setup dialogs and the options dialog. It edits
// copies of style sets, one keeper per scheme, and writes them back only on Save, so Cancel discards.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/wdBaseFrame.h"
#include "controls/style/VornaStyle.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class TfrmColorBox;

// One scheme being edited: the style set it came from and the edited copy.
class TSchemeChanges {
public:
  TSchemeChanges(TVornaCustomScheme* Scheme, TVornaCustomStyles* Origin);
  ~TSchemeChanges();
  TVornaCustomScheme* fScheme;
  TVornaCustomStyles* fOrigin;
  std::unique_ptr<TVornaCustomStyles> fStyles;
  int Changes = 0;
  // the copy taken again from the origin; no changes counted
  void Reset();
  // the scheme's own styles (they own every value) rather than a window's
  bool OwnStyles() const { return fOrigin == &fScheme->Styles(); }
};

// A new, empty style set of the same class as Source.
std::unique_ptr<TVornaCustomStyles> NewStylesLike(const TVornaCustomStyles& Source);

class TfrStyleScheme : public TfrBase {
public:
  explicit TfrStyleScheme(QWidget* parent = nullptr);
  ~TfrStyleScheme() override;

  QLabel* lbItemsLabel;
  QListWidget* lbItems;
  QWidget *ColorRow, *FontRow, *BackColorRow, *ForeColorRow;
  QLabel *lbColor, *lbFont, *txFont;
  QCheckBox *cbColor, *cbFont, *cbBackColor, *cbForeColor;
  TfrmColorBox *clColor, *clBackColor, *clForeColor;
  QPushButton* btFont;
  QLabel* Sample;

  // Edits Styles (the scheme's own or a window's whose parent is Scheme); Force starts the copy afresh.
  void Init(TVornaCustomScheme* Scheme, TVornaCustomStyles* Styles, bool Force);
  // Copies every changed copy back to its origin.
  void Save();
  TVornaCustomStyles* GetStyles() const;
  void BeginChanges() { ++fLocked; }
  void LeaveChanges() { --fLocked; }
  bool Preview() const { return fPreview; }
  void SetPreview(bool Value);
  std::function<void(TfrStyleScheme*)> OnChange;
  bool fModified = false;
  int fChanges = 0;
  bool ForceDisplay = false;
  int ItemIndex() const;
  void SetItemIndex(int Index);
  int ItemCount() const;

  // The font dialog: true and Font changed on OK. Tests replace it.
  static std::function<bool(QWidget* Parent, TFont& Font)> FontDialog;

protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* e) override;

private:
  struct TItem {
    std::string Caption;
    TVornaCustomColors* Colors; // null: the style set itself
  };
  void RebuildItems();
  void ShowTarget();
  void Changed();
  // own colour or own font (a TVornaStyleValue) on or off
  void OwnClick(int Value);
  void FontButtonClick();
  void EntryCheckClick(int Value);
  void ColorChosen(TfrmColorBox* Box);
  void UpdateSample();
  void UpdateScrollWidth();
  std::vector<std::unique_ptr<TSchemeChanges>> fKeepers;
  TSchemeChanges* fCurrent = nullptr;
  std::vector<TItem> fItems;
  int fTarget = -1;
  int fLocked = 0;
  bool fPreview = false;
};
