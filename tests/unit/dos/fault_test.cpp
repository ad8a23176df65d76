#include "dos/fault.h"

#include <gtest/gtest.h>

namespace dvx {
namespace {

TEST(FaultReport, LineCarriesNumberAndText) {
  char buf[128];
  EXPECT_EQ(FaultReportLine(0, "Corrupt packed block", buf),
            "Runtime error #0: Corrupt packed block");
  EXPECT_EQ(FaultReportLine(203, "FarAllocate : Out Of Memory", buf),
            "Runtime error #203: FarAllocate : Out Of Memory");
}

}  // namespace
}  // namespace dvx
