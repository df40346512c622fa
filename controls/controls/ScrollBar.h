#pragma once
// A scroll bar for controls that scroll by items: range, step and page set together, the largest reachable
// position (Limit) accounts for the page, and OnChange fires only when the position really changed.
#include <functional>

#include <QWidget>

class QScrollBar;

enum class TScrollBarKind { sbHorizontal, sbVertical };

class TVornaScrollBar : public QWidget {
public:
  using TNotifyEvent = std::function<void(TVornaScrollBar* sender)>;

  explicit TVornaScrollBar(QWidget* parent = nullptr);
  ~TVornaScrollBar() override;

  TScrollBarKind Kind() const { return fKind; }
  // Swaps width and height (same left and top) unless loading.
  void SetKind(TScrollBarKind value);
  int Min() const { return fMin; }
  int Max() const { return fMax; }
  int StepSize() const { return fStepSize; }
  int PageSize() const { return fPageSize; }
  int Limit() const { return ScrollLimit(fMax, fPageSize); }
  int Position() const { return fPosition; }
  // Stores all four; the position is not clamped until the bar reports another one.
  void SetParams(int aMin, int aMax, int aStepSize, int aPageSize);
  void SetPosition(int value);
  void SetLoading(bool loading) { fLoading = loading; }
  QScrollBar* Bar() const { return fBar; }

  TNotifyEvent OnChange;

  // The rules, headless.
  static int ScrollLimit(int aMax, int aPageSize);
  static int ClampPosition(int value, int aMin, int limit);
  // The position after a scroll action (QAbstractSlider::SliderAction), from the bar's minimum, Limit,
  // step, page, current and tracking positions.
  static int ActionPosition(int action, int position, int aMin, int limit, int step, int page, int track);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void UpdateScrollBar();
  void ActionTriggered(int action);
  void ValueChanged(int value);
  void WriteBar(int position);
  QScrollBar* fBar;
  TScrollBarKind fKind = TScrollBarKind::sbHorizontal;
  int fMin = 0, fMax = 0, fStepSize = 0, fPageSize = 0, fPosition = 0;
  bool fLoading = false;
  int fWriting = 0; // our own writes to the bar: its valueChanged is not a user change
};
