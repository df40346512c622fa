#pragma once
// The data-source dialog (objectName "TDataSourceDialog"): a registered driver or DSN, its connection
// keywords with their values, a connection test; the result is an ODBC connection string.
#include <string>
#include <vector>

#include "controls/forms/VornaForms.h"

class QComboBox;
class QPushButton;
class QTableWidget;

class TDataSourceDialog : public TVornaForm {
public:
  // Shown over the owner's window, centred on it.
  explicit TDataSourceDialog(QWidget* owner);
  bool GetCenterRect(TRect& rect) override;

  // Fills the dialog from a connection string (DRIVER= or DSN= chooses the source).
  void SetConnectionString(const std::string& Text);
  // "DRIVER={...}" or "DSN=..." followed by every keyword with a value.
  std::string ConnectionString() const;
  // Opens and closes a connection; the error text, empty on success.
  std::string TestConnection() const;

  QComboBox* cbSource;
  QTableWidget* grKeywords;
  QPushButton* btTest;

  // Sets a keyword's value (a new row when it has none; an empty value keeps the one there).
  void SetValue(const std::string& Key, const std::string& Value);

private:
  // The grid shows the chosen driver's keywords: those of the driver chosen before go unless the
  // new one has them; values typed for them are carried over, keywords the user added stay.
  void SourceChange();
  std::vector<std::string> fShownKeywords;
  void EnsureSpareRow();
};
