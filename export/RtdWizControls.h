#pragma once
// Small controls of the export wizard's pages: a combo box that reports its drop-down, an up-down
// spinner bound to an edit, grid lines for tree views, and the "Symbol" arrow glyphs of move buttons.
#include <cstdint>
#include <functional>

#include <QComboBox>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

class QAbstractButton;
class QLineEdit;
class QToolButton;

// Shows the busy cursor until it goes out of scope.
struct TBusyCursor {
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

class TDropDownComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  // Called before the list drops down.
  std::function<void()> OnDropDown;
  void showPopup() override;
};

// Two arrow buttons stepping Position within Min..Max and writing it into the associated edit.
class TUpDown : public QWidget {
public:
  explicit TUpDown(QWidget* parent = nullptr);
  int Min() const { return fMin; }
  int Max() const { return fMax; }
  void SetRange(int min, int max);
  int Position() const { return fPosition; }
  void SetPosition(int value);
  void Associate(QLineEdit* edit) { fEdit = edit; }
  QToolButton* UpButton() const { return fUp; }
  QToolButton* DownButton() const { return fDown; }

private:
  void Step(int delta);
  QToolButton *fUp, *fDown;
  QLineEdit* fEdit = nullptr;
  int fMin = 0, fMax = 100, fPosition = 0;
};

// Draws the cell borders on the right and at the bottom, as grid lines.
class TGridLineDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Rows at least this high (0: the style's height).
  int RowHeight = 0;
};

// Cuts every connection from the widget's descendants to it: a page going away must not hear its
// controls' last signals (the configurator's data it refers to may be gone already).
void DisconnectChildren(QObject* Receiver);

