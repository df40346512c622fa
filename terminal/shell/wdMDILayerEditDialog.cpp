/*
 * Lets the user name a sheet of a board and choose its icon, and adds pictures to the image list
 * that sheet icons index into. Creating and editing both set the board, fill the controls, run
 * modally, then check the name again before touching a sheet. The chosen icon comes either from
 * the combo box or from a picture loaded from a file; in the second case the combo box has no
 * selection, and a flag, an index and a file name carry the choice. Each change of the name
 * decides anew whether OK is enabled. Loading a picture reports failure by exception, which the
 * browse button turns into a message.
 */
#include "terminal/shell/wdMDILayerEditDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "controls/controls/CommonDialogs.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/vcl/ImgList.h"
#include "terminal/shell/wdMDI.h"

namespace {

// The length is tested first, so a string shorter than the prefix gives false; case is ignored on
// both sides.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  std::string p(prefix);
  return s.size() >= p.size() && AnsiUpperCase(s.substr(0, p.size())) == AnsiUpperCase(p);
}

QImage ReadPicture(const std::string& fileName) {
  if (StartsWithNoCase(fileName, "res://")) {
    std::string rest = fileName.substr(6);
    size_t slash = rest.find('/');
    QString path;
    if (slash == std::string::npos) {
      path = QString::fromUtf8(":/" + rest);
    } else {
      std::string module = rest.substr(0, slash);
      if (module.empty() || !QDir(QString::fromUtf8(":/" + module)).exists())
        throw Exception("Module \"" + module + "\" of \"" + fileName + "\" is not part of the program");
      path = QString::fromUtf8(":/" + rest);
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Exception("Resource \"" + fileName + "\" not found");
    QImage image;
    // The format is fixed, so resource data that isn't PNG fails here even if Qt could decode it;
    // files on disk may have any format the reader supports.
    if (!image.loadFromData(f.readAll(), "PNG")) throw Exception("Resource \"" + fileName + "\" is not a PNG image");
    return image;
  }
  std::string path = StartsWithNoCase(fileName, "file://") ? fileName.substr(7) : fileName;
  QImageReader reader(QString::fromUtf8(path));
  QImage image = reader.read();
  if (image.isNull())
    throw Exception("Cannot load image \"" + path + "\": " + reader.errorString().toStdString());
  return image;
}

} // namespace

// Appends the picture to the host's page images, stretched to their size without keeping its
// proportions, and returns its index. The picture goes last, so with 20 images already there the
// result is 20.
int LoadExternalPageIcon(IMDIManagerHost* host, const std::string& fileName) {
  TImageList* pages = host ? host->GetPageImages() : nullptr;
  if (!pages) throw Exception("No sheet images to add \"" + fileName + "\" to");
  QImage image = ReadPicture(fileName)
                     .convertToFormat(QImage::Format_ARGB32)
                     .scaled(pages->Width(), pages->Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  TBitmap bitmap;
  bitmap.Assign(image);
  bitmap.SetPixelFormat(pf32bit);
  pages->Add(bitmap);
  return pages->Count() - 1;
}

// Files are taken in name order, so their names decide the image indexes. An unreadable file is
// skipped without leaving a gap, and the pictures after it move down by one.
void LoadSheetIcons(TImageList& pages) {
  QDir dir(":/wdInfo/sheets");
  const QStringList names = dir.entryList(QDir::Files, QDir::Name);
  for (const QString& name : names) {
    QImage image(dir.filePath(name));
    if (image.isNull()) continue;
    TBitmap bitmap;
    bitmap.Assign(image.convertToFormat(QImage::Format_ARGB32)
                      .scaled(pages.Width(), pages.Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    bitmap.SetPixelFormat(pf32bit);
    pages.Add(bitmap);
  }
}

TdlgLayerEdit::TdlgLayerEdit(QWidget* owner, IMDIManagerHost* host) : TdlgBaseOkCancel(owner), fHost(host) {
  AddClassName("TdlgLayerEdit");
  setObjectName("dlgLayerEdit");
  SetCaption("Edit Sheet");
  SetHelpContext(20020);
  resize(335, 150);
  auto* lName = new QLabel("Sheet name:", this);
  lName->setObjectName("lSheetName");
  lName->setGeometry(12, 8, 200, 18);
  leSheetName = new QLineEdit(this);
  leSheetName->setObjectName("leSheetName");
  leSheetName->setMaxLength(64);
  leSheetName->setGeometry(12, 26, 307, 22);
  NameHint = new QLabel(this);
  NameHint->setObjectName("NameHint");
  NameHint->setGeometry(12, 50, 307, 16);
  QFont small = NameHint->font();
  // pointSizeF() is -1 for a font sized in pixels; the lower bound keeps the result positive.
  small.setPointSizeF(std::max(1.0, small.pointSizeF() - 1));
  NameHint->setFont(small);
  NameHint->setStyleSheet("color: #800000");
  auto* lIcon = new QLabel("Sheet icon:", this);
  lIcon->setObjectName("lIcon");
  lIcon->setGeometry(12, 72, 100, 18);
  cbIcon = new QComboBox(this);
  cbIcon->setObjectName("cbIcon");
  cbIcon->setGeometry(12, 90, 80, 24);
  Browse = new QToolButton(this);
  Browse->setObjectName("Browse");
  Browse->setText("...");
  Browse->setToolTip("Load image from file...");
  Browse->setGeometry(96, 90, 24, 24);
  QObject::connect(leSheetName, &QLineEdit::textChanged, this, [this] { OKUpdate(); });
  // The activated signal comes from the user's choice only, so clearing the selection in code
  // doesn't drop a picture just loaded from a file.
  QObject::connect(cbIcon, &QComboBox::activated, this, [this] { fExternalIcon = false; });
  QObject::connect(Browse, &QToolButton::clicked, this, [this] { BrowseClick(); });
}

void TdlgLayerEdit::FormShow() {
  TdlgBaseOkCancel::FormShow();
  // typing goes into the name at once
  leSheetName->setFocus(Qt::ActiveWindowFocusReason);
  leSheetName->selectAll();
}

// Returns -1 when no item has the key. With the default one-to-one mapping, icon 3 gives character
// 51, the key of item 4, and icon -1 gives 47, the key of the blank item 0.
int TdlgLayerEdit::ItemOfIcon(int icon) const {
  // item texts are "/" + position: the item of icon k reads IconToIndex(k) + 48
  QString key(QChar(fHost->IconToIndex(icon) + 48));
  return cbIcon->findData(key, Qt::AccessibleTextRole);
}

void TdlgLayerEdit::DisplayParams(const std::string& caption, int icon, const std::string& fileName, TMDILayer* sheet) {
  // Must precede setText, whose change signal runs OKUpdate, and that checks the name against
  // fLayer; callers set fBoard beforehand for the same reason.
  fLayer = sheet;
  leSheetName->setText(QString::fromUtf8(caption));
  fInitialCaption = Trim(caption);
  cbIcon->clear();
  TImageList* pages = fHost->GetPageImages();
  // One more than the pictures, for the blank item 0 that means no icon.
  int count = fHost->PageImagesCount() + 1;
  // the items show their picture only; their key text is not for the eye
  for (int i = 0; i < count; ++i) {
    cbIcon->addItem(i > 0 ? ImageListIcon(pages, fHost->IndexToIcon(i - 1)) : QIcon(), QString());
    cbIcon->setItemData(i, QString(QChar(47 + i)), Qt::AccessibleTextRole);
  }
  if (pages) cbIcon->setIconSize(QSize(pages->Width(), pages->Height()));
  cbIcon->setMaxVisibleItems(std::max(1, count));
  fInitialIcon = icon;
  fExternalIcon = false;
  if (!fileName.empty()) {
    fExternalIcon = true;
    // The picture isn't read again: the sheet's present icon index stands for it until the user
    // chooses another.
    fExternalIndex = icon;
    fExternalFileName = fileName;
    cbIcon->setCurrentIndex(-1);
  } else {
    cbIcon->setCurrentIndex(ItemOfIcon(icon));
  }
  // Setting a text equal to the present one emits no signal, so a new sheet's empty name would
  // otherwise leave OK as it was.
  OKUpdate();
}

// Item 0 gives -1, and item 4 gives IndexToIcon(3). Without a selection the result is the external
// picture's index, or else the initial icon, so an icon the list doesn't offer survives an edit.
int TdlgLayerEdit::LayerIcon() const {
  int item = cbIcon->currentIndex();
  if (item >= 0) return item == 0 ? -1 : fHost->IndexToIcon(item - 1);
  return fExternalIcon ? fExternalIndex : fInitialIcon;
}

std::string TdlgLayerEdit::SheetName() const {
  return Trim(leSheetName->text().toStdString());
}

void TdlgLayerEdit::OKUpdate() {
  std::string name = SheetName();
  // An empty name blocks OK without a hint; only a refused name shows one.
  if (name.empty()) {
    Ok->setEnabled(false);
    NameHint->clear();
  } else if (CanSheetBeRenamed(fBoard, fLayer, name)) {
    Ok->setEnabled(true);
    NameHint->clear();
  } else {
    Ok->setEnabled(false);
    NameHint->setText(QString::fromUtf8(TranslateSheetConst("DupSheetName", "Sheet with the name specified already exists")));
  }
}

void TdlgLayerEdit::LoadIcon(const std::string& fileName) {
  // Comes first because it may throw: the earlier choice then stays intact.
  int index = LoadExternalPageIcon(fHost, fileName);
  fExternalIcon = true;
  fExternalIndex = index;
  fExternalFileName = fileName;
  cbIcon->setCurrentIndex(-1);
  cbIcon->update();
  OKUpdate();
}

void TdlgLayerEdit::BrowseClick() {
  TVornaOpenDialog dialog;
  dialog.SetPopupParent(this);
  dialog.Title = "Load Sheet Image";
  dialog.DefaultExt = "png";
  std::string masks;
  // Builds the mask from the formats this Qt installation can read, for example "*.bmp;*.png".
  for (const QByteArray& f : QImageReader::supportedImageFormats()) {
    if (!masks.empty()) masks += ";";
    masks += "*." + f.toStdString();
  }
  dialog.Filter = "Images|" + masks;
  if (!dialog.Execute()) return;
  try {
    LoadIcon(dialog.FileName);
  } catch (const Exception& e) {
    MessageDlg(this, e.Message, mtError, {mrOk}, 0, mrOk);
  }
}

// The board's limit is checked, with its warning, before the dialog opens. Null means no board, a
// refusal or a cancel; otherwise the new sheet is already the active one.
TMDILayer* TdlgLayerEdit::MakeNew(TMDIBoard* board, int index) {
  SetCaption(TranslateSheetConst("AddSheet", "Add Sheet"));
  fBoard = board;
  if (!board || !board->CanAdd(true)) return nullptr;
  DisplayParams("", -1, "", nullptr);
  if (ShowModal() != mrOk) return nullptr;
  std::string name = SheetName();
  if (name.empty() || !CanSheetBeRenamed(board, nullptr, name)) return nullptr;
  TMDILayer* l = index < 0 ? board->Append(name, LayerIcon()) : board->Insert(index, name, LayerIcon());
  if (!l) return nullptr;
  if (fExternalIcon) l->FileName = fExternalFileName;
  board->SetActive(board->IndexOf(l));
  return l;
}

// True only if the sheet was changed: OK with the same trimmed name and the same icon index counts
// as no edit.
bool TdlgLayerEdit::Edit(TMDILayer* sheet) {
  if (!sheet) return false;
  fBoard = sheet->Owner();
  DisplayParams(sheet->Caption(), sheet->Icon(), sheet->FileName, sheet);
  if (ShowModal() != mrOk) return false;
  std::string name = SheetName();
  int icon = LayerIcon();
  if (name == fInitialCaption && icon == fInitialIcon) return false;
  if (name.empty() || !CanSheetBeRenamed(fBoard, sheet, name)) return false;
  sheet->SetCaption(name);
  sheet->SetImage(icon);
  // Choosing a listed icon clears the external flag, so the sheet's old file name is erased here
  // along with its picture.
  sheet->FileName = fExternalIcon ? fExternalFileName : std::string();
  return true;
}
