#pragma once
// Style schemes: style sets (a base colour, a font, named colour entries), schemes that hold them and
// stylers that apply a scheme to one control, each value inherited unless the styler owns it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>

#include "platform/vcl/Graphics.h"

class QWidget;

enum TVornaColorValue { vcvBackColor, vcvForeColor };
using TVornaColorValues = uint8_t; // bit n: TVornaColorValue n
enum TVornaStyleValue { vsvColor, vsvFont };
using TVornaStyleValues = uint8_t; // bit n: TVornaStyleValue n
constexpr uint8_t Bit(int n) {
  return uint8_t(1u << n);
}

// What owns style sets: a name and a tag, as components have.
class TVornaComponent {
public:
  virtual ~TVornaComponent() = default;
  std::string Name;
  int Tag = 0;
};

class TVornaCollection;
class TVornaColorsCollection;
class TVornaCustomStyles;

// A named colour entry.
class TVornaCustomColors {
public:
  explicit TVornaCustomColors(TVornaCollection* collection);
  virtual ~TVornaCustomColors() = default;

  const std::string& Name() const { return fName; }
  std::string Caption() const { return fCaption.empty() ? fName : fCaption; }
  // The caption as stored (empty when it is the name).
  const std::string& StoredCaption() const { return fCaption; }
  std::string DisplayName() const;
  TVornaColorValues Available() const { return fAvailable; }
  TVornaColorValues Specified() const { return fSpecified; }
  TColor BackColor() const { return fBackColor; }
  TColor ForeColor() const { return fForeColor; }
  TVornaCustomColors* Origin() const { return fOrigin; }
  int Index() const;

  void SetName(const std::string& v);
  void SetCaption(const std::string& v);
  void SetAvailable(TVornaColorValues v);
  void SetSpecified(TVornaColorValues v);
  void SetBackColor(TColor v);
  void SetForeColor(TColor v);
  void SetOrigin(TVornaCustomColors* v) { fOrigin = v; }

  bool HasBackColor() const { return fSpecified & Bit(vcvBackColor); }
  bool HasForeColor() const { return fSpecified & Bit(vcvForeColor); }
  void SetValue(int index, TColor value);
  // The value as customised against the origin: clDefault when it follows, clNone when it removes the
  // origin's colour.
  TColor GetValue(int index) const;
  TColor GetColor(int index) const;
  bool Customized() const;
  void Update(const TVornaCustomStyles& styles, const TVornaCustomColors* parent);
  void Assign(const TVornaCustomColors& source);

  TColor ActualBack = clDefault;
  TColor ActualFore = clDefault;
  std::function<void()> OnChange;

protected:
  void Changed();

private:
  friend class TVornaCollection;
  TVornaCollection* fCollection;
  std::string fName, fCaption;
  TVornaColorValues fAvailable = 0, fSpecified = 0;
  TColor fBackColor = clDefault, fForeColor = clDefault;
  TVornaCustomColors* fOrigin = nullptr;
};

class TVornaColors : public TVornaCustomColors {
public:
  using TVornaCustomColors::TVornaCustomColors;
};

// An owned collection of colour entries with update batching; OnUpdate follows its own update handling
// (item: the changed entry, or null for the whole collection).
class TVornaCollection {
public:
  virtual ~TVornaCollection();
  int Count() const { return int(fItems.size()); }
  TVornaColors* Item(int index) const;
  TVornaColors* Add();
  void Delete(int index);
  void Clear();
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();
  std::function<void(TVornaCollection&, TVornaCustomColors*)> OnUpdate;

protected:
  friend class TVornaCustomColors;
  void Changed();
  virtual void Update(TVornaCustomColors* item);
  std::vector<std::unique_ptr<TVornaColors>> fItems;
  int fUpdateCount = 0;
};

class TVornaColorsCollection : public TVornaCollection {
public:
  TVornaColors* Items(int index) const { return Item(index); }
  // The first entry of exactly this name, or null.
  TVornaColors* Find(const std::string& name) const;
  TVornaColors* Names(const std::string& name) const { return Find(name); }
  bool Customized() const;
  // Copies the origin's entries, each remembering the entry it came from.
  void Borrow(TVornaColorsCollection* origin);
  TVornaColorsCollection* Origin() const { return fOrigin; }
  void Assign(const TVornaColorsCollection& source);

private:
  TVornaColorsCollection* fOrigin = nullptr;
};

// The canvas brush takes a specified back colour, the font a specified fore colour.
void ApplyColors(TCanvas& canvas, const TVornaCustomColors& colors);

class TVornaCustomStyles {
public:
  explicit TVornaCustomStyles(TVornaComponent* owner);
  virtual ~TVornaCustomStyles();
  TVornaCustomStyles(const TVornaCustomStyles&) = delete;
  TVornaCustomStyles& operator=(const TVornaCustomStyles&) = delete;

  TColor Color() const { return fColor; }
  TFont& Font() { return fFont; }
  const TFont& Font() const { return fFont; }
  TVornaColorsCollection& Items() { return fItems; }
  const TVornaColorsCollection& Items() const { return fItems; }
  TVornaStyleValues Owns() const { return fOwns; }
  TVornaComponent* Owner() const { return fOwner; }

  void SetColor(TColor value);
  void SetFont(const TFont& value) { fFont.Assign(value); }
  void SetItems(const TVornaColorsCollection& value) { fItems.Assign(value); }
  void SetOwns(TVornaStyleValues value);
  bool HasColor() const { return fOwns & Bit(vsvColor); }
  bool HasFont() const { return fOwns & Bit(vsvFont); }

  void BeginChanges() { ++fChangeLocks; }
  void LeaveChanges();
  void ForceChanged();
  virtual bool Customized() const;
  virtual void Reset();
  virtual void Update(const TVornaCustomStyles* parent);
  virtual void Assign(const TVornaCustomStyles& source);
  // The published colour-entry properties of the class, in declaration order, inherited ones first;
  // the base class has none.
  struct TColorsProperty {
    std::string Name;
    TVornaCustomColors* Colors;
  };
  virtual std::vector<TColorsProperty> ColorsProperties() { return {}; }

  std::function<void()> OnChange;

protected:
  virtual void Changed();

private:
  void FontChanged();
  TColor fColor = clDefault;
  TFont fFont;
  TVornaColorsCollection fItems;
  TVornaStyleValues fOwns = 0;
  TVornaStyleValues fLock = 0;
  TVornaComponent* fOwner;
  int fChangeLocks = 0;
  int fChangeCount = 0;
};

class TVornaCustomStyler;

class TVornaCustomScheme : public TVornaComponent {
public:
  TVornaCustomScheme() = default;
  ~TVornaCustomScheme() override;

  // The component name when no caption is stored.
  std::string Caption() const { return fCaption.empty() ? Name : fCaption; }
  const std::string& StoredCaption() const { return fCaption; }
  void SetCaption(const std::string& value) { fCaption = value == Name ? std::string() : value; }
  TVornaCustomStyles& Styles();
  void SetStyles(const TVornaCustomStyles& value) { Styles().Assign(value); }
  bool Modified() const { return fModified; }
  void SetModified(bool value) { fModified = value; }
  void AppendStyler(TVornaCustomStyler* styler);
  void RemoveStyler(TVornaCustomStyler* styler);
  const std::vector<TVornaCustomStyler*>& Stylers() const { return fNotify; }
  void Backup();
  void Recall();
  void Assign(TVornaCustomScheme& source);
  std::function<void()> OnChange;

protected:
  virtual std::unique_ptr<TVornaCustomStyles> CreateStyles() = 0;
  virtual void Changed();

private:
  TVornaCustomStyles& Memory();
  std::vector<TVornaCustomStyler*> fNotify;
  std::string fCaption;
  std::unique_ptr<TVornaCustomStyles> fStyles, fMemory;
  bool fModified = false;
};

class TVornaSimpleStyles : public TVornaCustomStyles {
public:
  using TVornaCustomStyles::TVornaCustomStyles;
};

class TVornaSimpleScheme : public TVornaCustomScheme {
protected:
  std::unique_ptr<TVornaCustomStyles> CreateStyles() override;
};

class TVornaCustomStyler : public TVornaComponent {
public:
  TVornaCustomStyler() = default;
  ~TVornaCustomStyler() override;

  TVornaCustomScheme* Scheme() const { return fScheme; }
  TVornaCustomStyles& Styles();
  QWidget* Target() const { return fTarget; }
  void SetScheme(TVornaCustomScheme* value);
  // A destroyed target is let go of by itself.
  void SetTarget(QWidget* value);
  void SetStyles(const TVornaCustomStyles& value) { Styles().Assign(value); }
  void Assign(TVornaCustomStyler& source);
  // The scheme or the target is going away.
  void Notification(const void* component);
  std::function<void()> OnChange;

protected:
  friend class TVornaCustomScheme;
  virtual std::unique_ptr<TVornaCustomStyles> CreateStyles() = 0;
  virtual void Changed();
  virtual void AcquireTarget() {}
  virtual void ReleaseTarget() {}

private:
  bool fLocked = false;
  TVornaCustomScheme* fScheme = nullptr;
  std::unique_ptr<TVornaCustomStyles> fStyles;
  QWidget* fTarget = nullptr;
  QMetaObject::Connection fTargetGone;
};
