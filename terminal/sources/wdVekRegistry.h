#pragma once
// The process-wide registry of named cell renderers and formatters, and the constructors of the two
// renderers that the store-table builder makes per column ("PriceUpDown(COL)", "SecCode"). Until the
// data windows register the real renderers, plain-text stand-ins fill the registry: they draw the
// cell's text as the grid does by default.
#include <functional>
#include <string>
#include <string_view>

#include "grid/VekGrid.h"
#include "platform/rtl/Interfaces.h"

class TVekColumn;
class TVekTable;

// Adds Intf under Name (case-insensitive); an entry already there is released and replaced. A null
// Intf removes the entry.
void RegisterVekInterface(std::string_view Name, IRef<IInterface> Intf);
// The interface registered under Name, or nil.
IRef<IInterface> FindVekInterface(std::string_view Name);
// Releases every entry (unit shut-down, tests).
void ClearVekInterfaces();

// Renderer constructors the builder calls; a null result means the renderer cannot be made.
using TPriceUpDownFactory = std::function<IRef<IInterface>(TVekColumn* DeltaColumn)>;
using TSecCodeFactory = std::function<IRef<IInterface>(TVekTable* Table, TVekColumn* SecBoard,
                                                       TVekColumn* SecCode, TVekTable* Securities)>;
// Replace the constructors (the data windows do, with the real renderers); an empty function puts
// the plain-text stand-in back.
void SetPriceUpDownFactory(TPriceUpDownFactory Factory);
void SetSecCodeFactory(TSecCodeFactory Factory);
IRef<IInterface> MakePriceUpDownRenderer(TVekColumn* DeltaColumn);
IRef<IInterface> MakeSecCodeRenderer(TVekTable* Table, TVekColumn* SecBoard, TVekColumn* SecCode,
                                     TVekTable* Securities);

// Draws nothing of its own: the grid writes the cell's text.
class TPlainTextRenderer : public TInterfacedObject, public IVekRender {
public:
  explicit TPlainTextRenderer(std::string Name) : fName(std::move(Name)) {}
  void Adjust(int&) override {}
  bool Format(TCanvas&, TVekColumn*, TVekRecord*, TRect&) override { return true; }
  bool Render(TCanvas&, TVekColumn*, TVekRecord*, TRect&) override { return false; }
  const std::string& Name() const noexcept { return fName; }

private:
  std::string fName;
};

// Registers stand-ins under "PlusMinus", "CheckMark", "EntryStatus" and "RtdeStatus" where the
// names are still free.
void RegisterPlainTextRenderers();
