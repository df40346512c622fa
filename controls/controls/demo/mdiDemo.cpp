// A board with two sheets and three frames that drag, size, snap, minimise, maximise and flash, to look at
// by hand (under Xvfb or a desktop). With --png FILE it paints itself offscreen into FILE and ends;
// --classic draws the classic faces instead of the style's.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/controls/MDI.h"
#include "platform/vcl/SystemMetrics.h"

namespace {
// The label is its own interior widget and component, so a frame asking for either gets this same
// object.
class DemoContent : public QLabel,
                    public IMDIChild,
                    public IInterfaceComponentReference,
                    public TComponentInterface {
public:
  explicit DemoContent(const QString& text) : QLabel(text) {
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setAutoFillBackground(true);
  }
  QWidget* Interior() override { return this; }
  void SetFrame(TMDIFrame*) override {}
  QObject* GetComponent() override { return this; }
};

// Wraps the label in an interface reference for Append, then sets caption, place and size before
// Display. The width and height of r are a request to the frame, its x and y a location on the
// layer.
TMDIFrame* AddFrame(TMDILayer* layer, const char* caption, const char* text, QRect r) {
  TMDIFrame* f = layer->Append(IRef<IMDIChild>(new DemoContent(QString::fromUtf8(text))));
  f->SetCaption(caption);
  f->SetLocation(r.x(), r.y());
  f->RequestSize(r.width(), r.height());
  f->Display();
  return f;
}
} // namespace

int main(int argc, char** argv) {
  std::string png;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
      png = argv[++i];
    else if (std::strcmp(argv[i], "--classic") == 0)
      SetThemeServicesEnabled(false);
  // Qt picks its platform plugin while QApplication is constructed, so this has to come first. The
  // 1 overrides a value already in the environment.
  if (!png.empty()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  int face = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // addApplicationFont returns -1 if the file cannot be loaded; the application then keeps its
  // default font.
  if (face >= 0) app.setFont(QFont(QFontDatabase::applicationFontFamilies(face).value(0), 9));

  QWidget window;
  window.setWindowTitle("Quellbar multi-document demo");
  window.resize(900, 600);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* tabs = new QTabBar;
  layout->addWidget(tabs);
  auto* screen = new QWidget;
  layout->addWidget(screen, 1);

  // Declared after window and so destroyed before it, while the screen widget still exists.
  TMDISystem system;
  TMDIBoard* board = system.Append(screen);
  system.SetActive(0);
  board->SetColor(RGB(0x3A, 0x6E, 0xA5));
  TMDILayer* sheet1 = board->Append("Sheet 1", 0);
  TMDILayer* sheet2 = board->Append("Sheet 2", 1);
  tabs->addTab(QString::fromStdString(sheet1->DisplayName()));
  tabs->addTab(QString::fromStdString(sheet2->DisplayName()));
  board->SetActive(1);
  // Tabs count from 0 and the board gets the index one higher: tab 1, "Sheet 2", becomes 2. Adding
  // the first tab already emitted currentChanged, before this connection, so the starting sheet is
  // set by hand above.
  QObject::connect(tabs, &QTabBar::currentChanged, [board](int i) { board->SetActive(i + 1); });

  window.show();
  TMDIFrame* trades =
      AddFrame(sheet1, "Trades: SRBK",
               "Drag by the title, size by the edges; edges snap to the sheet and to each other. "
               "Double-click the title to maximise.",
               QRect(12, 12, 360, 220));
  TMDIFrame* book =
      AddFrame(sheet1, "Order book", "A title on the left, reading upwards.", QRect(400, 12, 260, 300));
  book->Header().SetPosition(hpLeft);
  TMDIFrame* news =
      AddFrame(sheet2, "News", "A tiny title with flat buttons and a red frame.", QRect(60, 60, 420, 240));
  news->Header().SetTinySize(true);
  news->SetRedFrame(true);
  trades->Flash(true);
  QTimer flasher;
  QObject::connect(&flasher, &QTimer::timeout, [trades] { trades->Flash(true); });
  flasher.start(4000);

  if (!png.empty()) {
    // app.exec() is not reached in this branch, so events are pumped here; repeated passes also
    // deliver what earlier passes posted.
    for (int i = 0; i < 20; ++i)
      app.processEvents();
    std::error_code ec;
    auto folder = std::filesystem::path(png).parent_path();
    // A bare file name has no parent folder to create. With the error code a failure does not
    // throw; it shows up when the save below fails.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (!window.grab().save(QString::fromStdString(png))) {
      std::cerr << "mdiDemo: cannot write " << png << "\n";
      return 1;
    }
    return 0;
  }
  return app.exec();
}
