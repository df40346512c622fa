/*
 * Declares the settings objects that the grid model reads while it lays out and paints. Stored
 * values and values in effect are kept apart: an empty caption or hint, a width of 0, clDefault or
 * caDefault means unset, and the Actual methods then supply a default. Columns live in a
 * TVornaGridColumns owned by the model, and a column finds its grid through that collection.
 * Colours, combo and header hold a plain pointer to the model, which must therefore outlive them.
 */
#pragma once
// The grid's columns, header and colour slots.
#include <cstdint>
#include <functional>
#include <string>

#include "controls/controls/Collection.h"
#include "platform/vcl/ControlTypes.h"
#include "platform/vcl/Graphics.h"

class TVornaGridModel;

enum TVornaColumnOption { vcoVisible, vcoResizable, vcoClickable, vcoDraggable, vcoFixed, vcoMultiLine, vcoReadOnly };
using TVornaColumnOptions = uint32_t; // bit n = option n
constexpr TVornaColumnOptions ColumnOption(TVornaColumnOption o) {
  // The position in the enum is the bit number: vcoFixed has the value 4, so its mask is 1 << 4 =
  // 16. Reordering the names changes the meaning of existing masks.
  return 1u << o;
}
// 15 is binary 1111: visible, resizable, clickable and draggable are on; fixed, multi-line and
// read-only are off.
constexpr TVornaColumnOptions DefaultColumnOptions = 15;

enum TVornaHeaderOption { vhoVisible, vhoWordWrap, vhoTinySize, vhoCombobox, vhoAlwaysLeft };
using TVornaHeaderOptions = uint32_t;
constexpr TVornaHeaderOptions HeaderOption(TVornaHeaderOption o) {
  return 1u << o;
}

enum TColumnAlignment { caLeft, caRight, caCenter, caDefault };
enum TComboButtonStyle { cbsCombo, cbsImage };

class TVornaGridColors {
public:
  explicit TVornaGridColors(TVornaGridModel* grid);
  // SlotCount is set by hand above the five named slots and sizes the colour array.
  enum { FixedCellBack, FocusCellBack, FocusCellText, SelectionBack, SelectionText, SlotCount = 8 };
  TColor GetColor(int index) const { return fColors[index]; }
  void SetColor(int index, TColor value);
  void AssignTo(TVornaGridColors& dest) const;

private:
  TVornaGridModel* fGrid;
  TColor fColors[SlotCount];
};

class TVornaGridCombo {
public:
  explicit TVornaGridCombo(TVornaGridModel* grid) : fGrid(grid) {}
  const TGraphic* Image() const { return fImage; }
  void SetImage(const TGraphic* value);
  TComboButtonStyle Style() const { return fStyle; }
  void SetStyle(TComboButtonStyle value);
  // Tests the pointer before the sizes, so it may be called with no image set.
  bool IsImageValid() const { return fImage && fImage->Width() > 0 && fImage->Height() > 0; }
  void DrawImage(TCanvas& canvas, const TRect& r) const;
  void AssignTo(TVornaGridCombo& dest) const;

private:
  TVornaGridModel* fGrid;
  const TGraphic* fImage = nullptr; // not owned; the owner clears it when freed
  TComboButtonStyle fStyle = cbsCombo;
};

class TVornaGridHeader {
public:
  explicit TVornaGridHeader(TVornaGridModel* grid);
  TColor Color() const { return fColor; }
  void SetColor(TColor value);
  TVornaGridCombo& Combo() { return fCombo; }
  const TFont& Font() const { return fFont; }
  // The header's own font from now on (stored only then).
  void SetFont(const TFont& value);
  bool OwnFont() const { return fOwnFont; }
  void ResetFont();
  // Takes over the grid's font unless an own font is set. It sends no notice, so the caller has to
  // see to the layout.
  void FollowGridFont(const TFont& gridFont);
  TVornaHeaderOptions Options() const { return fOptions; }
  void SetOptions(TVornaHeaderOptions value);
  bool Has(TVornaHeaderOption o) const { return (fOptions & HeaderOption(o)) != 0; }
  void AssignTo(TVornaGridHeader& dest) const;

private:
  TVornaGridModel* fGrid;
  TColor fColor = clBtnFace;
  TVornaGridCombo fCombo;
  TFont fFont;
  bool fOwnFont = false;
  TVornaHeaderOptions fOptions = HeaderOption(vhoVisible);
};

class TVornaGridColumn : public TCollectionItem {
public:
  explicit TVornaGridColumn(TCollection* collection = nullptr);

  TVornaGridModel* Grid() const;
  TColumnAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TColumnAlignment value);
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& value);
  TColor Color() const { return fColor; }
  void SetColor(TColor value);
  const TFont& Font() const { return fFont; }
  void SetFont(const TFont& value);
  bool OwnFont() const { return fOwnFont; }
  void FollowGridFont(const TFont& gridFont);
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& value);
  int MinWidth() const { return fMinWidth; }
  void SetMinWidth(int value);
  int MaxWidth() const { return fMaxWidth; }
  void SetMaxWidth(int value);
  TVornaColumnOptions Options() const { return fOptions; }
  void SetOptions(TVornaColumnOptions value);
  bool Has(TVornaColumnOption o) const { return (fOptions & ColumnOption(o)) != 0; }
  int Width() const { return fWidth; }
  void SetWidth(int value);
  double PreciseWidth() const { return fPrecise; }
  // Stores the unrounded width for fitting, with no limits and no notice. SetWidth overwrites it,
  // so call this after SetWidth.
  void SetPreciseWidth(double value) { fPrecise = value; }
  intptr_t Tag = 0;

  TAlignment DefaultAlignment = taLeftJustify;
  std::string DefaultCaption;
  std::string DefaultHint;
  int DefaultWidth = 64;

  int SortMode() const { return GetSortMode(); }
  virtual int GetSortMode() const { return 0; }
  virtual int MeasureWidth() const;
  virtual int OptimalWidth(unsigned maxMeasuringTime) const;

  TAlignment ActualAlignment() const;
  const std::string& ActualCaption() const { return fCaption.empty() ? DefaultCaption : fCaption; }
  const std::string& ActualHint() const { return fHint.empty() ? DefaultHint : fHint; }
  TColor ActualColor() const;
  int ActualWidth() const { return fWidth > 0 ? fWidth : DefaultWidth; }
  // A set width equal to the default does not count as custom: with DefaultWidth 64, SetWidth(64)
  // gives false and SetWidth(80) gives true.
  bool CustomWidth() const { return fWidth > 0 && fWidth != DefaultWidth; }
  void ResetWidth() { SetWidth(0); }
  void UpdateWidth();
  // Moves the column in the collection and tells the grid.
  void SetIndex(int value);
  std::string GetDisplayName() const;
  virtual void AssignTo(TVornaGridColumn& dest) const;

private:
  TColumnAlignment fAlignment = caDefault;
  std::string fCaption;
  TColor fColor = clDefault;
  TFont fFont;
  // Set by SetFont, and nothing in this class clears it again.
  bool fOwnFont = false;
  std::string fHint;
  // The setters keep 10 <= fMinWidth <= fMaxWidth.
  int fMinWidth = 10;
  int fMaxWidth = 10000;
  TVornaColumnOptions fOptions = DefaultColumnOptions;
  int fWidth = 0;
  // The width before rounding, kept so that repeated fitting does not add up rounding errors.
  double fPrecise = 0;
};

class TVornaGridColumns : public TOwnedCollection {
public:
  TVornaGridColumns(TVornaGridModel* grid, TItemFactory itemClass);
  // The cast relies on the constructor, which hands a TVornaGridModel to the base as owner.
  TVornaGridModel* Grid() const { return static_cast<TVornaGridModel*>(GetOwner()); }
  // The cast holds as long as the item factory makes TVornaGridColumn objects or descendants.
  TVornaGridColumn* Items(int index) const { return static_cast<TVornaGridColumn*>(TCollection::Items(index)); }
  TVornaGridColumn* Add() { return static_cast<TVornaGridColumn*>(TCollection::Add()); }
  // Copies the other collection's columns (one update).
  void Assign(const TVornaGridColumns& source);
  // May be empty. A null item stands for a change to the whole collection.
  std::function<void(TVornaGridColumn* item)> OnUpdate;

protected:
  void Update(TCollectionItem* item) override;
};
