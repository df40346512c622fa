/*
 * Checks helpers for tree views, polylines and pictures. The tree functions take and return row
 * numbers and work through the view's selection model, on a small model that the fixture fills for
 * each test. The picture tests feed JPEG and GIF bytes built in memory to TOleGraphic2, then reach
 * the same class through the file format registry. Sizes depend on the density stored in the
 * picture and on the screen's, and unusable input is expected to raise EInvalidGraphic.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QStandardItemModel>
#include <QTreeView>

#include "base/OlePic2.h"
#include "base/wdGraphics.h"
#include "base/wdTreeUtils.h"
#include "controls/forms/tests/FormsTestUtil.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/PictureFormats.h"
#include <QTemporaryDir>

namespace {

// The view is created in SetUp because a widget needs the application object, which
// InitFormsTestApp provides. It is declared after the model and so destroyed before it.
struct TListFixture : ::testing::Test {
  void SetUp() override {
    InitFormsTestApp();
    treeOwner = std::make_unique<QTreeView>();
    for (int i = 0; i < 5; ++i) model.appendRow(new QStandardItem(QString("row%1").arg(i)));
    tree().setModel(&model);
    tree().setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The height of 60 is far too small for the 40 rows used later, so showing row 30 there takes
    // real scrolling.
    tree().resize(200, 60);
  }
  std::vector<QString> Rows() {
    std::vector<QString> out;
    for (int i = 0; i < model.rowCount(); ++i) out.push_back(model.item(i)->text());
    return out;
  }
  // Adds the row to what is already selected and leaves the current index alone.
  void Select(int row) {
    tree().selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  QStandardItemModel model;
  std::unique_ptr<QTreeView> treeOwner;
  QTreeView& tree() { return *treeOwner; }
};

TEST_F(TListFixture, IndexesOfSelection) {
  EXPECT_EQ(NodeByIndex(&tree(), 4), 4);
  EXPECT_EQ(NodeByIndex(&tree(), 5), -1);
  EXPECT_EQ(NodeByIndex(&tree(), -1), -1);
  EXPECT_EQ(FirstSelected(&tree()), -1);
  // With nothing selected the two functions differ: the first gives -1, the last gives the row
  // count, here 5. A caller looping from one to the other must handle this case.
  EXPECT_EQ(FinalSelected(&tree()), 5);
  Select(3);
  Select(1);
  // Row 3 was selected before row 1; the answers go by position, not by the order of selecting.
  EXPECT_EQ(FirstSelected(&tree()), 1);
  EXPECT_EQ(FinalSelected(&tree()), 3);
}

TEST_F(TListFixture, ClearSelectionAndFocusOfTheLastTwo) {
  Select(3);
  Select(4);
  // Removes the selected rows from the model, not just the selection. Rows 3 and 4 are gone and
  // nothing has moved up into place 3, so the last row left, 2, becomes current and selected.
  ClearSelectionAndFocus(&tree());
  EXPECT_EQ(Rows(), std::vector<QString>({"row0", "row1", "row2"}));
  EXPECT_EQ(tree().currentIndex().row(), 2);
  EXPECT_EQ(FirstSelected(&tree()), 2);
  EXPECT_EQ(FinalSelected(&tree()), 2);
  // From the middle: the row now at the place of the first removed one.
  Select(0);
  tree().selectionModel()->select(model.index(2, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  ClearSelectionAndFocus(&tree());
  EXPECT_EQ(Rows(), std::vector<QString>({"row1", "row2"}));
  EXPECT_EQ(tree().currentIndex().row(), 0);
  model.clear();
  ClearSelectionAndFocus(&tree()); // an empty list: nothing
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TListFixture, SelectRangeSelectsAndShowsItsStart) {
  for (int i = 5; i < 40; ++i) model.appendRow(new QStandardItem(QString("row%1").arg(i)));
  Select(0);
  tree().show();
  // The end is exclusive: 2 to 5 selects rows 2, 3 and 4. The earlier selection of row 0 is
  // replaced.
  SelectRange(&tree(), 2, 5);
  EXPECT_EQ(FirstSelected(&tree()), 2);
  EXPECT_EQ(FinalSelected(&tree()), 4);
  EXPECT_EQ(tree().selectionModel()->selectedRows().size(), 3);
  SelectRange(&tree(), 30, 36);
  QRect first = tree().visualRect(model.index(30, 0));
  // A partly visible row is enough; its exact place in the view is left open.
  EXPECT_TRUE(tree().viewport()->rect().intersects(first));
  EXPECT_EQ(tree().selectionModel()->selectedRows().size(), 6);
}

TEST(Graphics, PolylineAndCanvas) {
  TPolyline line;
  InitPolyline(line, 7);
  EXPECT_EQ(line.Count, 7);
  EXPECT_EQ(line.Items.size(), 7u);
  InitPolyline(line, 0);
  EXPECT_TRUE(line.Items.empty());
  EXPECT_TRUE(GDIPlusAvailable());
}

// Zero leaves the density that QImage sets by itself. The save is checked with EXPECT because
// ASSERT cannot be used in a function that returns a value.
QByteArray Jpeg(int dotsPerMeter) {
  QImage image(50, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  if (dotsPerMeter) {
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "JPG"));
  return bytes;
}

TEST(OleGraphic2, SizesAtTheScreensResolution) {
  InitFormsTestApp();
  // Himetric units are hundredths of a millimetre, 2540 to the inch, so pixels = units * dpi /
  // 2540. One unit at 96 dpi is about 0.04 pixels and rounds to 0.
  EXPECT_EQ(TOleGraphic2::HimetricToPixels(2540, 96), 96);
  EXPECT_EQ(TOleGraphic2::HimetricToPixels(2540, 120), 120);
  EXPECT_EQ(TOleGraphic2::HimetricToPixels(1, 96), 0);

  TOleGraphic2 plain;
  plain.LoadFromBytes(Jpeg(0));
  EXPECT_EQ(plain.GetWidth(), 50); // the offscreen screen is 96 dpi, as the file is taken to be
  EXPECT_EQ(plain.GetHeight(), 20);

  TOleGraphic2 dense; // 192 dpi: half as large on the screen
  // QImage counts dots per metre: 192 / 0.0254 is about 7559.06, stored as 7559.
  dense.LoadFromBytes(Jpeg(int(192 / 0.0254 + 0.5)));
  EXPECT_EQ(dense.HimetricWidth(), 661); // 50 px at 192 dpi, rounded
  // 661 * 96 / 2540 is about 24.98, so the result has to be rounded to reach 25; cutting it off
  // would give 24.
  EXPECT_EQ(dense.GetWidth(), 25);
  EXPECT_EQ(dense.GetHeight(), 10);

  static const unsigned char gif[] = {
      'G', 'I', 'F', '8', '9', 'a', 2, 0, 3, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0, ',', 0, 0, 0, 0,
      2, 0, 3, 0, 0, 2, 3, 0x84, 0x1d, 0x05, 0, ';'};
  TOleGraphic2 g;
  // The length is given because the data contains zero bytes, at which a plain text constructor
  // would stop.
  g.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(gif), sizeof gif));
  EXPECT_EQ(g.GetWidth(), 2);
  EXPECT_EQ(g.GetHeight(), 3);

  // A damaged picture raises and leaves none.
  QByteArray damaged = Jpeg(0).left(10);
  // g still holds the GIF here, so the checks that follow show that a failed load drops the
  // earlier picture too.
  EXPECT_THROW(g.LoadFromBytes(damaged), EInvalidGraphic);
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(g.GetWidth(), 0);
  EXPECT_THROW(g.LoadFromFile("/nonexistent/picture.jpg"), EInvalidGraphic);
  EXPECT_THROW(TOleGraphic2::CreateFromResource("no-such-resource.gif"), EInvalidGraphic);
}

TEST(OleGraphic2, RegisteredForJpegAndGifFiles) {
  InitFormsTestApp();
  // The lookup ignores case and accepts the extension with or without its dot.
  for (const char* ext : {"jpg", "JPEG", ".gif"}) {
    SCOPED_TRACE(ext);
    const TPictureFormat* f = FindFileFormat(ext);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GraphicClass, "TOleGraphic2");
  }
  EXPECT_EQ(FindFileFormat("jpg")->Description, "JPEG images");
  EXPECT_EQ(FindFileFormat("gif")->Description, "GIF images");
  EXPECT_EQ(FindFileFormat("png"), nullptr);
  const std::string filter = GraphicFilter();
  EXPECT_NE(filter.find("JPEG images (*.jpeg)|*.jpeg"), std::string::npos) << filter;
  // rfind with position 0 can match at the start alone, so this checks that the filter begins with
  // "All (".
  EXPECT_EQ(filter.rfind("All (", 0), 0u);

  QTemporaryDir dir;
  const std::string file = dir.filePath("p.jpg").toStdString();
  QFile out(QString::fromStdString(file));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(Jpeg(0));
  // Closing writes out the buffered bytes; Load opens the file by name and needs them on disk.
  out.close();
  EXPECT_EQ(FindFileFormat("jpg")->Load(file).width(), 50);
  EXPECT_THROW(FindFileFormat("gif")->Load(dir.filePath("none.gif").toStdString()), EInvalidGraphic);
}

} // namespace
