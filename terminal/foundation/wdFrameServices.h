#pragma once
// What the terminal foundation needs of the data windows and of the desktop shell. The data windows' base
// frame (TfrBaseDisplay) implements IBaseDisplayFrame and the table-browse frame (TfrBaseBrowse) also
// IBaseBrowseFrame; the shell installs the lookup of a desktop frame's child window.
#include <functional>

#include "grid/action/VekContext.h"

class QObject;
class TMDIFrame;
class TVekParams;

// A data window: its IVekDisplay is what relations link and unlink.
class IBaseDisplayFrame : public virtual IVekDisplay {};

// A table-browse window: fLinkParams, the parameters implicit relations write.
class IBaseBrowseFrame : public virtual IBaseDisplayFrame {
public:
  virtual TVekParams* LinkParams() = 0;
};

// The child window shown in a desktop frame, or null for no frame or a frame without one: the shell's
// ChildByFrame, which the shell installs with SetFrameChildLookup (the foundation sits below the shell).
QObject* FrameChildLookup(TMDIFrame* Frame);
using TFrameChildLookup = std::function<QObject*(TMDIFrame* Frame)>;
// Empty restores the default (no child).
void SetFrameChildLookup(TFrameChildLookup Func);
