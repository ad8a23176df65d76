#include <gtest/gtest.h>

#include "dos/dos.h"

namespace dvx {
namespace {

TEST(DosErrorText, EveryCodeOfTheTable) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {
      {0, "OK"},
      {1, "Invalid function number"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files (no handles left)"},
      {5, "Access denied"},
      {6, "Invalid handle"},
      {7, "Memory control blocks destroyed"},
      {8, "Insufficient memory"},
      {9, "Invalid memory block address"},
      {10, "Invalid environment"},
      {11, "Invalid format"},
      {12, "Invalid access code"},
      {13, "Invalid data"},
      {14, "Unknown DOS Error :    14"},
      {15, "Invalid drive was specified"},
      {16, "Attempt to remove the current directory"},
      {17, "Not same device"},
      {18, "No more files"},
      {19, "Attempt to write on write-protected diskette"},
      {20, "Unknown unit"},
      {21, "Drive not ready"},
      {22, "Unknown command"},
      {23, "Data error (CRC)"},
      {24, "Bad request structure length"},
      {25, "Seek error"},
      {26, "Unknown media type"},
      {27, "Sector not found"},
      {28, "Printer out of paper"},
      {29, "Write fault"},
      {30, "Read fault"},
      {31, "General failure"},
      {32, "Sharing Violation"},
      {33, "Lock Violation"},
      {34, "Invalid disk change"},
      {35, "FCB unavailable"},
      {36, "Unknown DOS Error :    36"},
      {79, "Unknown DOS Error :    79"},
      {80, "File exists"},
      {81, "Unknown DOS Error :    81"},
      {82, "Cannot Make"},
      {83, "Fail on INT 24"},
      {84, "Unknown DOS Error :    84"},
      {240, "Disk Full (write failed)"},
      {255, "Unknown DOS Error :   255"},
      {12345, "Unknown DOS Error : 12345"},
      {65535, "Unknown DOS Error : 65535"},
  };
  for (const auto& c : cases) EXPECT_EQ(DosErrorText(c.code), c.text) << c.code;
}

TEST(DosErrorText, CutAtTheCapacity) {
  EXPECT_EQ(DosErrorText(4, 10), "Too many o");
  EXPECT_EQ(DosErrorText(255, 20), "Unknown DOS Error : ");
  EXPECT_EQ(DosErrorText(0, 0), "");
  EXPECT_EQ(DosErrorText(2, 14), "File not found");
}

}  // namespace
}  // namespace dvx
