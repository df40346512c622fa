#pragma once
// TfrSetupHLOC: the "Indicators" page of a candle chart window's setup dialog. It edits copies of the
// window's indicators (prototypes without a chart): add, delete, reorder, enable, the price basis and
// the parameters; only SaveInto, on OK, writes them back as new indicators of the chart.
#include <memory>
#include <string>

#include <QWidget>

#include "terminal/charts/wdIndicators.Editors.h"
#include "terminal/charts/wdIndicators.h"

class QAbstractItemModel;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeView;
class IVornaPropertySheets;
class IChartCandles;
class TIndicatorListModel;

class TfrSetupHLOC : public QWidget, public IPropertyListener {
public:
  // Owner: the chart's window (its chart and resource are what an added indicator looks at); Sheets:
  // the dialog, told of every change (may be null).
  TfrSetupHLOC(QWidget* Owner, TCustomTimeBandChart* Chart, IChartCandles* Resource,
               IVornaPropertySheets* Sheets);
  ~TfrSetupHLOC() override;

  QTreeView* vtIndicators;
  QGroupBox *gbGeneral, *gbExtended;
  QLabel* lSource;
  QComboBox* cbSource;
  QPushButton *btAddNew, *btDelete, *Upper, *Lower;
  QMenu *PopupMenu, *miAdd, *pmAll;
  QAction* miDelete;

  void LoadFrom(const TIndicatorList& List);
  void SaveInto(TIndicatorList& List, TCustomTimeBandChart* Chart);
  // The prototypes being edited, in list order.
  TIndicatorList Indicators;
  bool DontReload = false;
  TIndicator* Target() const { return fTarget; }

  // IPropertyListener
  void PropertyChanged() override;
  bool AllowExit() override { return true; }

  // ---- handlers (public for the dialog and tests)
  void AddIndicator(TIndicatorClass Class);
  void DeleteFocused();
  void MoveSelected(bool Up);
  void UpdateButtons();
  // Enables the add items: a singleton class (or one derived from it) only while none is in the list.
  void CheckMenuItems(QMenu* Menu);
  void SourceChanged(int Index);
  void FocusChanged();
  void CheckChanged(int Row, bool Checked);

protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* e) override;

private:
  void BuildMenus();
  void SetTarget(TIndicator* Value);
  void Changed();
  bool IsVolume(TIndicator* I) const;
  TCustomTimeBandChart* fChart;
  IChartCandles* fResource;
  IVornaPropertySheets* fSheets;
  TIndicator* fTarget = nullptr;
  std::string fInitialSourceStrings;
  TIndicatorListModel* fModel;
};
