#pragma once
// The print preview of the table report over QPrintPreviewWidget: print (to a printer or a PDF file),
// zoom, whole page and page width, find a text, page setup, page moves. It opens showing the whole page.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "controls/forms/VornaForms.h"

class QLineEdit;
class QPrinter;
class QPrintPreviewWidget;
class QToolBar;
class TTableReport;

// The preview's texts by key, loaded from a language resource; the translator's "PrintPreview" section and
// the English text otherwise.
std::map<std::string, std::string>& PreviewTexts();
std::string PreviewText(const char* key, const char* english);

class TfmPrintPreview : public TVornaForm {
public:
  // The report stays the caller's; it must outlive the window.
  TfmPrintPreview(QWidget* owner, TTableReport* report);
  ~TfmPrintPreview() override;

  // Lays the report out again and redraws (after the page settings changed it).
  void Rebuild();
  // Redraws the pages as they are.
  void Refresh();
  // The shown page, 1-based.
  int CurrentPage() const;
  void SetCurrentPage(int page);
  int PageCount() const;
  // Prints every page into a PDF file.
  void PrintToPdf(const std::string& fileName);
  // Asks for a printer (Qt's print dialog, which also offers a PDF file) and prints.
  void PrintDialog();
  // Asks for a file name and prints into it as PDF.
  void ExportPdf();
  // Moves to the next page that holds the text after the shown one (from the first when none does);
  // false when no page holds it.
  bool Find(const std::string& text);

  QPrintPreviewWidget* Preview() const { return fPreview; }
  QToolBar* ToolBar = nullptr;
  QLineEdit* edFind = nullptr;
  // The page-settings button; the printing module sets it.
  std::function<void(TfmPrintPreview*)> OnPageSettings;

private:
  TTableReport* fReport;
  std::unique_ptr<QPrinter> fPrinter;
  QPrintPreviewWidget* fPreview = nullptr;
};
