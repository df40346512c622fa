#pragma once
// A child window that looks and behaves like a small tool window inside a form: title bar with icon,
// caption and close, maximize and minimize buttons, a sizing frame, dragging by its surface, three window
// states, closing with a close action, a flashing title and an optional red frame.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <QPointer>
#include <QTimer>

#include "controls/controls/ActiveControl.h"
#include "platform/vcl/ControlTypes.h"
#include "platform/vcl/Graphics.h"

class TImageList;
class TCustomCaptionPanel;

enum THeaderButton { hbClose, hbMaximize, hbMinimize };
using THeaderButtons = uint8_t; // bit n = element n
constexpr THeaderButtons HeaderButton(THeaderButton b) {
  return THeaderButtons(1u << b);
}
constexpr THeaderButtons hbAll = 7;
enum THeaderPosition { hpTop, hpLeft };
enum TPanelOption { poMoveable, poSizeable };
using TPanelOptions = uint8_t;
constexpr TPanelOptions PanelOption(TPanelOption o) {
  return TPanelOptions(1u << o);
}

// The platform's hit-test codes.
enum : int {
  HTNOWHERE = 0,
  HTCLIENT = 1,
  HTLEFT = 10,
  HTRIGHT = 11,
  HTTOP = 12,
  HTTOPLEFT = 13,
  HTTOPRIGHT = 14,
  HTBOTTOM = 15,
  HTBOTTOMLEFT = 16,
  HTBOTTOMRIGHT = 17,
  HTBORDER = 18
};

class TPanelHeader {
public:
  TPanelHeader();
  TPanelHeader(const TPanelHeader&) = delete;
  TPanelHeader& operator=(const TPanelHeader&) = delete;

  THeaderButtons Buttons() const { return fButtons; }
  void SetButtons(THeaderButtons v);
  TColor Color() const { return fColor; }
  void SetColor(TColor v);
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v);
  THeaderPosition Position() const { return fPosition; }
  void SetPosition(THeaderPosition v);
  bool TinySize() const { return fTinySize; }
  void SetTinySize(bool v);
  bool Visible() const { return fVisible; }
  void SetVisible(bool v);
  int BtnSize() const { return fBtnSize; }
  int SysSize() const { return fSysSize; }
  // The bar's thickness: 5 when tiny, else the small caption height.
  int HeaderSize() const { return fTinySize ? 5 : fSysSize; }

  void Changed();
  void Freeze();
  void Unlock();
  // Buttons, Enabled, Position, TinySize and Visible (not Color), one OnChange at most.
  void AssignTo(TPanelHeader& dest) const;
  void Assign(const TPanelHeader& source) { source.AssignTo(*this); }

  std::function<void(TPanelHeader*)> OnChange;

private:
  THeaderButtons fButtons = HeaderButton(hbClose);
  TColor fColor = clDefault;
  bool fEnabled = true;
  THeaderPosition fPosition = hpTop;
  bool fTinySize = false;
  bool fVisible = true;
  int fBtnSize;
  int fSysSize;
  int fIsLocked = 0;
  int fChangeNo = 0;
};

class TCaptionButton : public QWidget {
public:
  TCaptionButton(TCustomCaptionPanel* panel, THeaderButton kind);
  THeaderButton Style() const { return fStyle; }
  bool IsPressed() const { return fIsPressed; }
  bool MouseOver() const { return fMouseOver; }
  // The tool tip for the button's kind and the panel's state; empty suppresses the hint.
  std::string HintText() const;
  // The five texts in the order close, maximize, minimize, restore down, restore up.
  static const std::array<std::string, 5>& HintTexts();
  // Forgets the texts (tests; a new language): the next button loads them again.
  static void ResetHintTexts();
  // Paints the face into r (canvas in button coordinates).
  void Render(TCanvas& canvas, const TRect& r);

  std::function<void(TCaptionButton*)> OnClick;

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;

private:
  void RenderTiny(TCanvas& canvas, const TRect& r, bool restore);
  void RenderClassic(TCanvas& canvas, const TRect& r, bool restore, int state);
  void RenderThemed(TCanvas& canvas, const TRect& r, bool restore, int state);
  bool fIsPressed = false;
  bool fMouseOver = false;
  TCustomCaptionPanel* fPanel;
  THeaderButton fStyle;
};

class TCustomCaptionPanel : public TCustomActiveControl {
public:
  using TAdjustEvent = std::function<void(TCustomCaptionPanel* sender, TRect& bounds)>;
  using TCloseEvent = std::function<void(TCustomCaptionPanel* sender, TCloseAction& action)>;
  using TNotifyEvent = std::function<void(TCustomCaptionPanel* sender)>;

  explicit TCustomCaptionPanel(QWidget* parent = nullptr);
  ~TCustomCaptionPanel() override;

  // Geometry: every move and resize passes AdjustBounds here; nothing else calls setGeometry.
  TRect BoundsRect() const;
  void SetBounds(const TRect& r);
  void SetBounds(int left, int top, int width, int height) { SetBounds(Bounds(left, top, width, height)); }
  void SetClientSize(int width, int height);
  int ClientWidth() const { return contentsRect().width(); }
  int ClientHeight() const { return contentsRect().height(); }

  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);
  TPanelHeader& Header() { return fHeader; }
  void SetHeader(const TPanelHeader& v) { fHeader.Assign(v); }
  TCaptionButton* Button(THeaderButton kind) const { return fButtons[kind]; }
  int BtnCount() const { return fBtnCount; }
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v);
  TImageList* Images() const { return fImages; }
  void SetImages(TImageList* v);
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int v);
  void ImagesChanged();
  TPanelOptions Options() const { return fOptions; }
  void SetOptions(TPanelOptions v);
  TWindowState Status() const { return fStatus; }
  void SetStatus(TWindowState value);
  bool Resizing() const { return fResizing; }
  bool RedFrame() const { return fRedFrame; }
  void SetRedFrame(bool v);
  int FlashCount() const { return fFlashCount; }
  bool FlashTimerActive() const { return fTimerOn; }
  // The title's look now: acComplete XOR an odd flash count.
  bool TitleActive() const;

  void Maximize() { SetStatus(wsMaximized); }
  void Minimize() { SetStatus(wsMinimized); }
  void Restore() { SetStatus(wsNormal); }
  void Close();
  // Frees the panel once control returns to the event loop.
  void Release();
  void Flash(bool start);
  // The bounds when restored.
  TRect NormalRect() const;

  // Client coordinates (the origin at the client area's top left).
  const TRect& HeaderRect() const { return fHeaderRect; }
  const TRect& ChildsRect() const { return fChildsRect; }
  const TRect& IconBounds() const { return fIconBounds; }
  TSize MinWinSize() const { return fMinWinSize; }
  bool IsDragging() const { return fIsDragging; }
  // The frame's thickness (window edge to client area).
  int NonClientWidth() const override;
  // The hit code of a point in window coordinates.
  int HitTest(TPoint windowPoint) const;
  bool IsIconValid() const;
  // The timer's handler (timer id 2 flashes).
  void TimerTick(int id);

  TAdjustEvent OnAdjust;
  TCloseEvent OnClose;
  TNotifyEvent OnIconClick;

  // Shared by every caption panel: the title font, and the buffer of rotated titles.
  static TFont& CaptionFont();
  // The platform's mouse setting: a drag moves at once (on, the default) or after the drag threshold.
  static void SetDragImmediate(bool on);
  // Tests: timers are recorded but never started; TimerTick stands in for them.
  static void SetFakeTimers(bool on);

protected:
  virtual void AdjustBounds(TRect& bounds);
  virtual void DoClose(TCloseAction& action);
  virtual void RenderClient(TCanvas& canvas, const TRect& r);
  virtual void RenderHeader(TCanvas& canvas, const TRect& r, int border, bool drawTitle);
  // The client area less the header changed: children are placed there.
  virtual void AlignControls();

  void PaintFrame(TCanvas& canvas) override;
  void PaintClient(TCanvas& canvas, const TRect& clip) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  bool event(QEvent* e) override;

private:
  friend class TCaptionButton;
  void HeaderChanged();
  void ButtonClicked(TCaptionButton* sender);
  void UpdateBoundaries();
  void UpdateMinWinSize();
  void InvalidateTitle();
  void PaintRotated(TCanvas& canvas, const TRect& windowClip, bool drawTitle);
  TPoint ToClient(const QPoint& windowPoint) const;
  void CancelMode();
  void StartSizing(int hit, const QPoint& globalPos);

  TAlignment fAlignment = taCenter;
  std::array<TCaptionButton*, 3> fButtons{};
  int fBtnCount = 0;
  TPanelHeader fHeader;
  TSize fIconSize;
  int fFlashCount = 0;
  int fImageIndex = -1;
  TImageList* fImages = nullptr;
  TPanelOptions fOptions = PanelOption(poMoveable) | PanelOption(poSizeable);
  TWindowState fStatus = wsNormal;
  TRect fNormalRect;
  int fClientSize = 0;
  bool fResizing = false;
  bool fRedFrame = false;
  std::string fCaption;
  TRect fChildsRect, fHeaderRect, fIconBounds;
  bool fIsDragging = false;
  TPoint fDragOffset;
  TPoint fPressedPos;
  TSize fMinWinSize;
  QTimer fFlashTimer;
  bool fTimerOn = false;
  // edge sizing of our own
  int fSizing = HTNOWHERE;
  QPoint fSizeStart;
  TRect fSizeBounds;
};

class TCaptionPanel : public TCustomCaptionPanel {
public:
  using TCustomCaptionPanel::TCustomCaptionPanel;
};
