// The words dvxtool shows for what became of a file: scripts read them in
// the text and the JSON output, so each stays as documented.
#include <gtest/gtest.h>

#include <string>

#include "tools/dvxtool/report.h"

namespace dvx::tool {
namespace {

TEST(DvxtoolOutcome, EachOutcomeHasItsDocumentedName) {
  struct Case {
    FileOutcome outcome;
    const char* name;
  };
  const Case cases[] = {
      {FileOutcome::kExtracted, "extracted"},    {FileOutcome::kConverted, "converted"},
      {FileOutcome::kUpToDate, "up-to-date"},    {FileOutcome::kSkipped, "skipped"},
      {FileOutcome::kNotWritten, "not-written"}, {FileOutcome::kRefused, "refused"},
      {FileOutcome::kDamaged, "damaged"},        {FileOutcome::kFailed, "failed"},
      {FileOutcome::kUnread, "unread"},
  };
  for (const Case& c : cases) EXPECT_STREQ(OutcomeName(c.outcome), c.name);
}

}  // namespace
}  // namespace dvx::tool
