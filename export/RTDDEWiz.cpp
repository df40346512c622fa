/*
 * Supplies the DDE part of the export wizard: a settings page and the summary text for the final
 * page. The configurator owns one settings object; the page gets a pointer to it and GetSummary
 * reads the same object. RegisterDdeConfigurator must run before a wizard is constructed, because
 * the wizard's constructor looks configurators up by publisher name.
 */
#include "export/RTDDEWiz.h"

#include "export/wfDDE.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Tables.h"

void AddSummaryTitle(TStrings& Lines, const std::string& Title) {
  Lines.Add(Title);
  // An empty title still gets one "=", so the rule line is never blank.
  Lines.Add(std::string(size_t(std::max<size_t>(1, Utf8Length(Title))), '='));
}

TRtdDdeConfigurator::TRtdDdeConfigurator(TRealTimeExportWizard* Wizard)
    : TRtdConfigurator(Wizard), fSettings(std::make_unique<TRtdDdeSettings>()) {}

void TRtdDdeConfigurator::CreateFrames() {
  // The frame is given the map's address, which stays valid when BuildFieldMap clears and refills
  // the map.
  fFrame = new TDdeSettingsFrame(fWizard, &fFieldMap, fSettings.get());
  fWizard->Frames().Add(fFrame);
}

void TRtdDdeConfigurator::GetSummary(TStrings& Lines) {
  const TRtdDdeSettings& s = *fSettings;
  std::string title = Translation("DdeSummary", "DDE (Dynamic Data Exchange) Export:");
  AddSummaryTitle(Lines, title);
  if (s.IsExcel()) {
    Lines.Add("Microsoft Excel");
    if (s.AutoStart()) Lines.Add(Translation("ExcelAutoStart", "Auto start Excel if not running"));
    Lines.Add(!s.FileName().empty() ? Format(Translation("ExcelFileName", "File: %s"), {s.FileName()})
                                    : Translation("ExcelFileMake", "File: create new on every start"));
    Lines.Add(!s.Topic().empty() ? Format(Translation("ExcelSheetName", "Sheet: %s"), {s.Topic()})
                                 : Translation("ExcelSheetMake", "Sheet: create new on every start"));
  } else {
    Lines.Add(Translation("OtherDDEName", "Other DDE Server"));
    Lines.Add(Format(Translation("OtherDDEInfo", "Service: %s; Topic: %s"), {s.Service(), s.Topic()}));
  }
  if (s.Headers() == hsName)
    Lines.Add(Translation("HeaderLineNames", "Header line: column names"));
  else if (s.Headers() == hsCaption)
    Lines.Add(Translation("HeaderLineCaptions", "Header line: column captions"));
  Lines.Add(Translation("Columns", "Columns:"));
  TRtdDataset* ds = fWizard->DataSet();
  TVekTable* table = ds && ds->Source() ? ds->Source()->Table() : nullptr;
  for (int i = 0; i < s.Columns().Count(); ++i) {
    std::string name = s.Columns().Strings(i), caption;
    // Without a break the last entry of that name wins; the table's own label is tried only if the
    // caption is still empty.
    for (const TColumnMapItem& item : fFieldMap)
      if (AnsiSameText(item.Name, name)) caption = item.Caption;
    if (caption.empty() && table)
      if (TVekColumn* c = table->Columns()->Find(name)) caption = c->DisplayLabel();
    Lines.Add(Format("  %s [%s]", {caption, name}));
  }
  // Index 1 is the "=" line under the title, repeated to close the summary. This holds only if
  // Lines was empty on entry.
  Lines.Add(Lines.Strings(1));
}

void RegisterDdeConfigurator() {
  TRtdConfiguratorFactory::Instance().Register(TRtdDdePublisher::Name, [](TRealTimeExportWizard* w) {
    return std::unique_ptr<TRtdConfigurator>(new TRtdDdeConfigurator(w));
  });
}
