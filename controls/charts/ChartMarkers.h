#pragma once
// part of BandedChart: the two labels that follow the cross-hair. The axis marker shows the value under
// the cursor in the cross axis' strip, the time marker the item's time in the time strip. Each is a
// small picture made when the cross-hair comes to a point; the chart draws it over its kept picture.
#include <QImage>

#include <string>

#include "platform/vcl/Types.h"

class QPainter;
class TCustomTimeBandChart;

// A namespace of their own: the time steps' TTimeMarker (a calendar mark) has the name already.
namespace ChartMarkers {

class TCrossMarker {
public:
  explicit TCrossMarker(TCustomTimeBandChart* owner) : fOwner(owner) {}
  virtual ~TCrossMarker() = default;
  // Prepares the picture for the chart's cross point; Buffer is the chart as it shows without the
  // dynamic elements (the saver's source). A marker with nothing to show gets the size 0 x 0.
  virtual void Init(const QImage& buffer) = 0;
  // Copies the picture onto Buffer at Frame; Hide copies back what was under it, when that is known.
  void Show(QPainter& buffer) const;
  void Hide(QPainter& buffer) const;
  const TRect& Frame() const { return fFrame; }
  const QImage& Picture() const { return fPicture; }
  bool ValidSaver() const { return fValidSaver; }
  bool Empty() const { return fPicture.isNull() || fPicture.width() == 0 || fPicture.height() == 0; }
  void Clear();
  // what the picture shows: its line and, for the time marker, the lower line (the date) or ""
  const std::string& Text() const { return fText; }
  const std::string& SecondText() const { return fSecondText; }

protected:
  // Sizes the picture and the saver to Frame and takes the saver from Buffer when Valid.
  void Prepare(const QImage& buffer, bool valid);
  // Frame and fill in the tooltip colours.
  void DrawBox(QPainter& p) const;

  TRect fFrame;
  TCustomTimeBandChart* fOwner;
  QImage fPicture, fSaver;
  std::string fText, fSecondText;
  bool fValidSaver = false;
};

class TAxisMarker : public TCrossMarker {
public:
  using TCrossMarker::TCrossMarker;
  void Init(const QImage& buffer) override;
};

class TTimeMarker : public TCrossMarker {
public:
  using TCrossMarker::TCrossMarker;
  void Init(const QImage& buffer) override;
};

} // namespace ChartMarkers
