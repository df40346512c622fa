/*
 * Confirms that the export fixture yields a view of 50 rows and that an exporter created on it
 * reports its display name.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Streams.h"
#include "store/VekExport.h"
#include "store/tests/ExportFixture.h"

namespace {

// Both overrides write nothing, since only creation is tested.
class TProbeExporter : public TVekExporter {
public:
  using TVekExporter::TVekExporter;
  void WriteTitle(int32_t, TVekColumn*) override {}
  void WriteValue(TPoint, TVekColumn*, TVekRecord*) override {}
};

TEST(VekExport, FixtureBuilds) {
  ExportFixture F(50);
  EXPECT_EQ(F.View->Count(), 50);
  auto e = TVekExporter::Create<TProbeExporter>(F.View);
  EXPECT_EQ(e->DisplayName(), "Котировки");
}

} // namespace
