#pragma once
// A static text with switchable word wrap and ellipsis, painted through the platform's DrawText, so that
// path ellipsis keeps the file name.
#include <string>

#include <QFrame>

#include "platform/vcl/ControlTypes.h"
#include "platform/vcl/Graphics.h"

enum TStaticTextEllipsis { ssNone, ssEndEllipsis, ssPathEllipsis, ssWordEllipsis };

class TVornaStaticText : public QFrame {
public:
  explicit TVornaStaticText(QWidget* parent = nullptr);
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& s);
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool v);
  TStaticTextEllipsis Ellipsis() const { return fEllipsis; }
  void SetEllipsis(TStaticTextEllipsis v);
  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment a);
  // The DrawText flags of the current settings (the static style's ellipsis bits).
  uint32_t DrawFlags() const;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  std::string fCaption;
  bool fWordWrap = true;
  TStaticTextEllipsis fEllipsis = ssEndEllipsis;
  TAlignment fAlignment = taLeftJustify;
};
