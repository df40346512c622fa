// The benchmark's chart for a look by hand, with its ruler; --png FILE writes its picture offscreen.
#include <QApplication>
#include <QImage>

#include <cstring>
#include <string>

#include "controls/charts/bench/ChartSample.h"

int main(int argc, char** argv) {
  std::string png;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--png") == 0) png = argv[i + 1];
  if (!png.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TTimeBandChart chart;
  chart_sample::Setup(chart);
  chart.setWindowTitle("Quellbar chart demo");
  chart.SetOptions(chart.Options() | ChartOption(coCaption));
  chart.resize(1280, 720);
  chart_sample::Generate(chart);
  chart.show();
  if (!png.empty()) return chart.grab().toImage().save(QString::fromStdString(png)) ? 0 : 1;
  return app.exec();
}
