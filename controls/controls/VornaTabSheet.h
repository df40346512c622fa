#pragma once
// The page class of the terminal's page controls: a plain page under a class name of its own.
#include <QWidget>

class TVornaTabSheet : public QWidget {
public:
  using QWidget::QWidget;
  static const char* ClassName() { return "TVornaTabSheet"; }
};
