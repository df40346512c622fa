#pragma once
// The grid's style scheme: a style set with the Fixed, Focus, Title and Current colour entries, a scheme
// of such sets and a styler that copies the effective values into a grid on every change.
#include <memory>

#include "controls/style/VornaStyle.h"

class TCustomVornaGrid;

// The grid's own colour settings already use the name TVornaGridColors; the style entry lives apart.
namespace VornaGridStyle {
// One colour entry of the grid's style set.
class TVornaGridColors : public TVornaCustomColors {
public:
  TVornaGridColors() : TVornaCustomColors(nullptr) {}
};
} // namespace VornaGridStyle

class TVornaGridStyles : public TVornaCustomStyles {
public:
  using TColors = VornaGridStyle::TVornaGridColors;
  explicit TVornaGridStyles(TVornaComponent* owner);
  ~TVornaGridStyles() override;

  TColors& Fixed() { return *fFixed; }
  TColors& Focus() { return *fFocus; }
  TColors& Title() { return *fTitle; }
  TColors& Current() { return *fCurrent; }
  void SetFixed(const TVornaCustomColors& v) { fFixed->Assign(v); }
  void SetFocus(const TVornaCustomColors& v) { fFocus->Assign(v); }
  void SetTitle(const TVornaCustomColors& v) { fTitle->Assign(v); }
  void SetCurrent(const TVornaCustomColors& v) { fCurrent->Assign(v); }

  bool Customized() const override;
  void Reset() override;
  void Update(const TVornaCustomStyles* parent) override;
  void Assign(const TVornaCustomStyles& source) override;
  std::vector<TColorsProperty> ColorsProperties() override;

private:
  // the entries in declaration order
  TColors* Entry(int index) const;
  std::unique_ptr<TColors> fFixed, fFocus, fTitle, fCurrent;
};

class TVornaGridScheme : public TVornaCustomScheme {
public:
  TVornaGridStyles& GetStyles() { return static_cast<TVornaGridStyles&>(Styles()); }
  void SetStyles(const TVornaGridStyles& value) { Styles().Assign(value); }

protected:
  std::unique_ptr<TVornaCustomStyles> CreateStyles() override;
};

class TVornaGridStyler : public TVornaCustomStyler {
public:
  TVornaGridStyler() = default;
  ~TVornaGridStyler() override;
  TVornaGridScheme* GetScheme() const { return dynamic_cast<TVornaGridScheme*>(Scheme()); }
  void SetScheme(TVornaGridScheme* value) { TVornaCustomStyler::SetScheme(value); }
  TVornaGridStyles& GetStyles() { return static_cast<TVornaGridStyles&>(Styles()); }
  void SetStyles(const TVornaGridStyles& value) { Styles().Assign(value); }
  TCustomVornaGrid* GetTarget() const;
  void SetTarget(TCustomVornaGrid* value);

protected:
  std::unique_ptr<TVornaCustomStyles> CreateStyles() override;
  void Changed() override;
};
