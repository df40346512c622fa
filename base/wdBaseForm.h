#pragma once
// TfmBase: the base of the terminal's forms. It takes the desktop's message font, scales itself and its
// status bars' panels to the screen density, localises itself from the translator sections of its
// classes (base class first, prefixes removed) when it is first polished, and routes F1 to the help
// context of its active page.
#include <memory>
#include <string>
#include <vector>

#include "base/WidgetPublished.h"
#include "controls/forms/VornaForms.h"
#include "platform/vcl/OwnerList.h"
#include "platform/vcl/Screens.h"
#include "platform/vcl/Types.h"

class QTabWidget;

// The designed density of every form.
constexpr int DesignPixelsPerInch = 96;

// A status bar with panels of fixed widths (a direct child of a form is rescaled with it).
class IStatusPanels {
public:
  virtual ~IStatusPanels() = default;
  virtual bool SimplePanel() const = 0;
  virtual int PanelCount() const = 0;
  virtual int PanelWidth(int index) const = 0;
  virtual void SetPanelWidth(int index, int width) = 0;
};

// A control that scales its own parts with its form (ChangeScale).
class IChangeScale {
public:
  virtual ~IChangeScale() = default;
  virtual void ChangeScale(int m, int d) = 0;
};

// Rect moved (and with Shrink narrowed) into Area: right and bottom edges first, then left and top.
TRect StayInsideRect(const TRect& rect, const TRect& area, bool shrink);
// StayInsideRect with the monitor's work area; Rect unchanged without a monitor.
TRect StayOnMonitor(const TRect& rect, const TMonitorInfo* monitor, bool shrink);
// StayOnMonitor with the monitor nearest to Point.
TRect StayOnScreen(const TRect& rect, TPoint point, bool shrink);
// Status-bar panels from the last to the first: max(0, MulDiv(width, ppi, 96) - 1).
void RescaleStatusPanels(IStatusPanels& bar, int ppi);

// Expands the translator's variables in the container's components (localising nested frames with
// "TFrame" as last class), then in the container itself, and applies the translated properties.
void LocalizeContainer(TWidgetPublished& container, const std::string& lastClass);

class TfmBase : public TVornaForm, public TWidgetPublished {
public:
  explicit TfmBase(QWidget* owner = nullptr, QWidget* popupParent = nullptr);
  ~TfmBase() override;

  // Message font, density, localisation: once, when the form is first polished (or called explicitly
  // by a form that must be ready before that).
  virtual void Loaded();
  bool IsLoaded() const { return fLoaded; }
  virtual void Localize();
  // Scales the form's geometry, its controls' and their fonts by M / D.
  virtual void ChangeScale(int m, int d);
  // Whether the form scales to the screen density.
  bool Scaled = true;
  // The help context of the active page of the first page control among the direct children, when it
  // has one (a page's "HelpContext" property), else the form's own.
  int GetHelpContext();
  // The objects the form keeps for its lifetime.
  TOwnerList& OwnedObjects() { return fOwned; }

  // Published over the form's widgets; the class chain grows with every subclass: constructors name
  // their class with AddClassName("TfmPrint").

protected:
  virtual int PixelsPerInch() const { return logicalDpiX(); }
  bool HelpRequested() override;
  bool event(QEvent* event) override;
  void PrepareModal() override;

private:
  TOwnerList fOwned;
  bool fLoaded = false;
};

// Library start-up: the resource translator, its section priorities and class-name prefixes.
void InitializeWdBaseForms();
