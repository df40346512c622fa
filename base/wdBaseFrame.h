#pragma once
// TfrBase: the base of the terminal's frames (a QWidget, 320 x 240 as designed). It localises itself from
// the sections of its classes down from "TFrame", and finds the form it lies on.
#include <string>
#include <vector>

#include <QWidget>

#include "base/WidgetPublished.h"
#include "platform/rtl/Interfaces.h"

class TVornaForm;

// Property pages that frames add to a setup dialog.
class IVornaPropertySheets : public virtual IInterface {
public:
  virtual void AddCustomSheet(const std::string& caption, const std::string& name, QWidget* control) = 0;
  virtual void CustomSheetChanged() = 0;
};

// Declared for the setup dialogs; nothing implements or calls it.
class IVornaPropertySheet : public virtual IInterface {
public:
  virtual void Method1() = 0;
  virtual void Method2() = 0;
};

class TfrBase : public QWidget, public TWidgetPublished {
public:
  explicit TfrBase(QWidget* parent = nullptr);
  ~TfrBase() override;

  virtual void Localize();
  // The nearest form among the parents, or null.
  TVornaForm* ParentForm() const;
};
