#pragma once
// Printing of the active table window as it is shown: the module's "Print..." action (Ctrl+P) builds the
// table report from the grid (visible columns without the check marks, captions made unique, widths,
// alignments, fonts, displayed texts, highlighted rows), shows it in the preview and prints from there.
// The scale is a percentage or the largest one that fits the table into so many sheets across and down.
#include <memory>
#include <string>

#include <QByteArray>
#include <QImage>

#include "terminal/foundation/wdBaseActionsModule.h"
#include "terminal/shell/wdPrintReport.h"

class ISystemInfo;
class TfrBaseBrowse;
class TfmPrintPreview;
class TVekSimpleAction;
class TVekCustomAction;

class TScaleSettingsStorage {
public:
  static constexpr double UndefinedValue = -1;
  double PercentsScale = 100;
  int32_t SheetsWidthScale = 1, SheetsHeightScale = 1;
  bool UsePercentsScale = true;
  void Assign(const TScaleSettingsStorage& source) { *this = source; }
  bool operator==(const TScaleSettingsStorage&) const = default;
};

// The scale that fits a table into sheets: the bisection between 0.1 and 1 on the laid-out extent.
class TScaleCalculator {
public:
  static constexpr double Accuracy = 1e-4, CompareAccuracy = 1e-6, MinScale = 0.1;
  // PageWidth and PageHeight in report units (the height without the title and footer bands).
  TScaleCalculator(const TPrintTable& table, double pageWidth, double pageHeight)
      : fTable(table), fPageWidth(pageWidth), fPageHeight(pageHeight) {}
  // Percentages: percentage / 100 (1 when undefined); sheets: the smaller of the two fits.
  double Calc(const TScaleSettingsStorage& settings) const;
  double WidthScale(int32_t sheets) const;
  double HeightScale(int32_t sheets) const;
  // The extents laid out at a scale: the running total of the last page plus the full pages before.
  double LaidOutWidth(double scale) const;
  double LaidOutHeight(double scale) const;

private:
  template <class F> double Fit(double target, F laidOut) const;
  const TPrintTable& fTable;
  double fPageWidth, fPageHeight;
};

// Offered by a main window that keeps actions available while the session is offline.
class IOfflineActionsHost {
public:
  virtual ~IOfflineActionsHost() = default;
  virtual void AddOfflineAction(TVekCustomAction* action) = 0;
};

class TmdlPrintableReport : public TmdlBaseActions {
public:
  // Raises EInvalidCast "Owner MUST implement ISystemInfo" when the owner does not.
  explicit TmdlPrintableReport(QObject* owner);
  ~TmdlPrintableReport() override;

  TVekSimpleAction* PrintTable = nullptr;
  void PrintTableUpdate();
  void PrintTableExecute();
  void HandleBroadcast(TBroadcast* broadcast) override;

  // The report of a table window as it is shown now (title, columns, texts, fonts, logo), at scale 1.
  std::unique_ptr<TTableReport> CreateReport(TfrBaseBrowse* frame);
  // The scale the settings give for the report's page (fitting to sheets when they ask for it); with
  // sheets, the percentage becomes the effective one.
  double CalcScale(TTableReport& report);
  // The page-settings button of the preview.
  void PageSettings(TfmPrintPreview* preview, TTableReport& report);

  std::string LogoCode = "PrintingLogo";
  std::string AppTitle;
  TScaleSettingsStorage ScaleSettings;
  bool NeedRecalcScale = false;

private:
  ISystemInfo* fSystemInfo = nullptr;
};

// The module the main window made, or null.
extern TmdlPrintableReport* mdlPrintableReport;

// A compiled-in resource of the printing ("PrintingLogo", "English_FastReport_lng" ...); empty when missing.
QByteArray PrintResource(const std::string& name);
// The logo Code + language ("PrintingLogoRussian"), else Code; "Resource \"%s\" not found" with Code.
QImage LoadLogo(const std::string& code, const std::string& language);
// The preview's texts of Language + "_FastReport_lng", else English; "Resource \"%s\" not found" with the
// English name when neither exists.
void InitLanguage(const std::string& language);
