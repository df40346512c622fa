/*
 * Builds the connection window in code and refreshes its figures from a timer. The constructor
 * lays out the labels from a table, fills in the address once and starts the timer; each tick runs
 * UpdateTimer, which takes one set of counters and rewrites the other labels. The counters come
 * from a replaceable function shared by all open dialogs, or from the client's global counters
 * while none is set.
 */
#include "terminal/shell/ngServerInfo.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "support/locale/Translate.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/windows/ngAvkExplorer.h"

// The static is made on the first call and returned by reference, so assigning to the result
// changes the source for every dialog. An empty function brings the client's counters back.
std::function<TdlgServerInfo::TCounters()>& TdlgServerInfo::CountersSource() {
  static std::function<TCounters()> source;
  return source;
}

TdlgServerInfo::TdlgServerInfo(QWidget* owner, const std::string& serverAddress) : TdlgBase(owner, owner) {
  AddClassName("TdlgServerInfo");
  setObjectName("dlgServerInfo");
  SetCaption(Translator().Translate("ServerInfo", "Caption", "Connection Information"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  KeyPreview = true;
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Closing deletes the dialog and its child timer, so a pointer kept by a caller is dead after
  // that.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setFixedSize(494, 127);

  auto* top = new QWidget(this);
  top->setObjectName("Panel1");
  top->setGeometry(0, 0, 494, 84);
  top->setAutoFillBackground(true);
  QPalette pal = top->palette();
  pal.setColor(QPalette::Window, Qt::white);
  top->setPalette(pal);
  struct TRow {
    const char* captionName;
    const char* caption;
    const char* valueName;
    QLabel** value;
    int x, y;
  } rows[] = {
      {"Label1", "Server address:", "lbServerIp", &lbServerIp, 12, 10},
      {"Label2", "Connection time:", "lbConnectionTime", &lbConnectionTime, 12, 32},
      {"Label3", "Queries sent:", "lbQueries", &lbQueries, 12, 54},
      {"Label4", "Bytes compressed:", "lbCompressed", &lbCompressed, 252, 10},
      {"Label5", "Bytes uncompressed:", "lbUncompressed", &lbUncompressed, 252, 32},
      {"Label6", "Compression ratio:", "lbRatio", &lbRatio, 252, 54},
  };
  // Each row makes a caption and a bold value label and stores the latter in the member its value
  // pointer names. The caption's translation key is the label's name plus ".Caption", as
  // "Label1.Caption".
  for (const TRow& r : rows) {
    auto* c = new QLabel(QString::fromStdString(Translator().Translate("ServerInfo", std::string(r.captionName) + ".Caption",
                                                                       r.caption)),
                         top);
    c->setObjectName(r.captionName);
    c->setGeometry(r.x, r.y, 120, 18);
    // The dash stays where nothing is written later: an empty server address, or the ratio while
    // no bytes were received.
    auto* v = new QLabel("-", top);
    v->setObjectName(r.valueName);
    v->setGeometry(r.x + 122, r.y, 108, 18);
    QFont f = v->font();
    f.setBold(true);
    v->setFont(f);
    *r.value = v;
  }
  auto* line = new QFrame(this);
  line->setObjectName("Bevel1");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(0, 84, 494, 2);
  CloseBtn = new QPushButton(QString::fromStdString(Translator().Translate("ServerInfo", "CloseBtn.Caption", "Close")), this);
  CloseBtn->setObjectName("CloseBtn");
  // x is 494 - 12 - 88 = 394, which leaves a margin of 12 at the right edge.
  CloseBtn->setGeometry(494 - 12 - 88, 94, 88, 25);
  SetDefaultButton(CloseBtn);
  SetCancelButton(CloseBtn);
  SetButtonModalResult(CloseBtn, mrCancel);
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });

  if (!serverAddress.empty()) lbServerIp->setText(QString::fromStdString(serverAddress));
  Update = new QTimer(this);
  Update->setObjectName("Update");
  Update->setInterval(1000);
  connect(Update, &QTimer::timeout, this, [this] { UpdateTimer(); });
  Update->start();
  // Fills the labels at once; the first tick comes only after a second.
  UpdateTimer();
}

// The ratio is the part saved, not the part left: 250 bytes compressed from 1000 give 100 - 25 =
// 75%. It is skipped while Uncompressed is 0, which also avoids a division by zero.
void TdlgServerInfo::UpdateTimer() {
  const auto& source = CountersSource();
  // The three counters are loaded one after another, so they may differ by an answer that arrives
  // in between.
  const TCounters c = source ? source() : TCounters{AVKQueryCount.load(), BytesCompressed.load(), BytesUncompressed.load()};
  lbConnectionTime->setText(QString::fromStdString(WorkingTimeStr(Now())));
  lbQueries->setText(QString::number(c.Queries));
  lbCompressed->setText(QString::fromStdString(Format("%0.n", {double(c.Compressed)})));
  lbUncompressed->setText(QString::fromStdString(Format("%0.n", {double(c.Uncompressed)})));
  // before any answer the ratio keeps what it showed
  if (c.Uncompressed > 0)
    lbRatio->setText(QString::fromStdString(
        Format("%0.n%%", {100.0 - double(c.Compressed) / double(c.Uncompressed) * 100.0})));
}

TdlgServerInfo* ServerInfoDialog(QWidget* owner, const std::string& serverAddress) {
  auto* dlg = new TdlgServerInfo(owner, serverAddress);
  dlg->show();
  return dlg;
}
