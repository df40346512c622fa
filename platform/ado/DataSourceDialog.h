#pragma once
// The data-source dialog (objectName "TDataSourceDialog"): a registered driver or DSN, its connection
// keywords with their values, a connection test; the result is an ODBC connection string.
#include <string>

#include "controls/forms/VornaForms.h"

class QComboBox;
class QPushButton;
class QTableWidget;

class TDataSourceDialog : public TVornaForm {
public:
  explicit TDataSourceDialog(QWidget* owner);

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
  void SourceChange();
  void EnsureSpareRow();
};
