#pragma once
// part of wdIndicators: the editors the indicator setup page builds from an indicator's published
// properties (number edits, colour box, transparency slider, check box, drop-down list, plain edit),
// their layout on a panel, and the listener the page gives them.
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Variant.h"
#include "terminal/charts/wdIndicators.h"

class QWidget;

class IPropertyListener {
public:
  virtual ~IPropertyListener() = default;
  // after any editor stored a value
  virtual void PropertyChanged() = 0;
  virtual bool AllowExit() = 0;
};

class TIndicatorProperty {
public:
  TIndicatorProperty(TIndicator* Owner, const TPropInfo* Which);
  virtual ~TIndicatorProperty();
  const std::string& Caption() const { return fCaption; }
  TPropertyOptions Options() const { return fOptions; }
  const TPropInfo& Which() const { return *fWhich; }
  // The editor built last, or null.
  QWidget* Control() const { return fControl; }
  virtual QWidget* CreateEditor(QWidget* Parent) = 0;
  // Label and editor at Y on Parent (see the layout rules); both go into Controls; Y moves below them.
  void BuildEditor(QWidget* Parent, std::vector<QWidget*>& Controls, int& Y);
  virtual void SetupEditor(QWidget* Editor) = 0;
  virtual void UpdateEditor(QWidget* Editor) = 0;
  void Forget() { fControl = nullptr; }
  IPropertyListener* Notify = nullptr;

protected:
  Variant Value() const;
  // Stores a value that differs from the current one and tells the listener.
  void Store(const Variant& value);
  TIndicator* fOwner;
  const TPropInfo* fWhich;
  TPropertyOptions fOptions = 0;
  std::string fCaption;
  QWidget* fControl = nullptr;
};

class TNumericProperty : public TIndicatorProperty {
public:
  using TIndicatorProperty::TIndicatorProperty;
  QWidget* CreateEditor(QWidget* Parent) override;
};

class TIntegerProperty : public TNumericProperty {
public:
  TIntegerProperty(TIndicator* Owner, const TPropInfo* Which);
  void SetupEditor(QWidget* Editor) override;
  void UpdateEditor(QWidget* Editor) override;
  int64_t MinValue() const { return fMinValue; }
  int64_t MaxValue() const { return fMaxValue; }

private:
  int64_t fMinValue, fMaxValue;
  bool fHasRange;
};

class TFloatProperty : public TNumericProperty {
public:
  TFloatProperty(TIndicator* Owner, const TPropInfo* Which);
  void SetupEditor(QWidget* Editor) override;
  void UpdateEditor(QWidget* Editor) override;
  int Decimals() const { return fDecimals; }
  double Increment() const { return fIncrement; }

private:
  int fDecimals = 2;
  double fMinValue = 0, fMaxValue = 0, fIncrement = 0;
  bool fHasRange = false;
};

class TColorProperty : public TIndicatorProperty {
public:
  using TIndicatorProperty::TIndicatorProperty;
  QWidget* CreateEditor(QWidget* Parent) override;
  void SetupEditor(QWidget* Editor) override;
  void UpdateEditor(QWidget* Editor) override;
};

// A slider of 15..235 in steps of 5 showing 255 - the stored opacity.
class TTransparencyProperty : public TIndicatorProperty {
public:
  using TIndicatorProperty::TIndicatorProperty;
  QWidget* CreateEditor(QWidget* Parent) override;
  void SetupEditor(QWidget* Editor) override;
  void UpdateEditor(QWidget* Editor) override;
};

class TBooleanProperty : public TIndicatorProperty {
public:
  TBooleanProperty(TIndicator* Owner, const TPropInfo* Which);
  QWidget* CreateEditor(QWidget* Parent) override;
  void SetupEditor(QWidget* Editor) override;
  void UpdateEditor(QWidget* Editor) override;
};

class TEnumerationProperty : public TIndicatorProperty {
public:
  using TIndicatorProperty::TIndicatorProperty;
  QWidget* CreateEditor(QWidget* Parent) override;
  void SetupEditor(QWidget* Editor) override;
  void UpdateEditor(QWidget* Editor) override;
  // the value names without their common prefix, translated
  std::vector<std::string> Items() const;
};

class TVariantProperty : public TIndicatorProperty {
public:
  using TIndicatorProperty::TIndicatorProperty;
  QWidget* CreateEditor(QWidget* Parent) override;
  void SetupEditor(QWidget* Editor) override;
  void UpdateEditor(QWidget* Editor) override;
};

// The longest prefix of two or more characters, shorter than the first name, that every name shares.
std::string CommonEnumPrefix(const std::vector<std::string>& Names);

// The editors of one indicator, in its property order ("Name" and "Tag" have none).
class TIndicatorProperties {
public:
  explicit TIndicatorProperties(TIndicator& Owner);
  ~TIndicatorProperties();
  int Count() const { return int(fItems.size()); }
  TIndicatorProperty* Items(int Index) const { return fItems.at(size_t(Index)).get(); }
  TIndicatorProperty* Find(const std::string& PropertyName) const;
  // Builds every editor on Parent from Y 24 down; one that fails loses its listener and is skipped.
  void Prepare(QWidget* Parent, IPropertyListener* Listener);
  void Release();
  void Update();
  const std::vector<QWidget*>& Edits() const { return fEdits; }

private:
  TIndicator& fOwner;
  std::vector<std::unique_ptr<TIndicatorProperty>> fItems;
  std::vector<QWidget*> fEdits;
};
