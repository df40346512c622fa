#pragma once
// A password edit with an eye button at its trailing edge that shows or hides the password. The eye is
// offered only for text the user is typing: text set by the program, pasted or dropped, or left behind
// when the focus went, is hidden and the eye stays away until the field is cleared by hand.
#include <memory>
#include <string>

#include <QImage>
#include <QLineEdit>

class QToolButton;
class QProxyStyle;

class TVornaPasswordEdit : public QLineEdit {
public:
  explicit TVornaPasswordEdit(QWidget* parent = nullptr);
  ~TVornaPasswordEdit() override;

  std::string Text() const { return text().toStdString(); }
  void SetText(const std::string& s);
  void setText(const QString& s) { SetText(s.toStdString()); }
  char32_t PasswordChar() const { return fPasswordChar; }
  void SetPasswordChar(char32_t c);
  bool ShowPassword() const { return fShowPassword; }
  void SetShowPassword(bool v);
  // The button's image size; the images take it in both directions.
  int ButtonWidth() const { return fButtonWidth; }
  void ChangeScale(int m, int d);

  // The eye button, its current image index (0 show, 1 hide, 2 show hot, 3 hide hot) and image.
  QToolButton* Button() const { return fButton; }
  int ImageIndex() const;
  QImage ButtonImage() const;
  // The shared images: index 0..3 at the given size (from the 16- or the 48-pixel picture).
  static QImage EyeImage(int index, int size);

protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

private:
  void HidePassword();
  void Change();
  void UpdateButton();
  void UpdateImage();
  void PlaceButton();

  QToolButton* fButton;
  std::unique_ptr<QProxyStyle> fStyle;
  int fButtonWidth = 16;
  char32_t fPasswordChar = U'*';
  bool fDisableEye = false;
  bool fShowPassword = false;
  bool fHot = false;
};
