#include "dos/fault.h"

#include <cstdio>

#include "platform/process/process.h"
#include "platform/terminal/video.h"

namespace dvx {
namespace {
FaultHookFn preReportHook = nullptr;
FaultWriterFn reportWriter = nullptr;
FaultInterceptFn faultIntercept = nullptr;
}  // namespace

void SetFaultPreReportHook(FaultHookFn fn) {
  preReportHook = fn;
}
void SetFaultReportWriter(FaultWriterFn fn) {
  reportWriter = fn;
}
void SetFaultInterceptForTests(FaultInterceptFn fn) {
  faultIntercept = fn;
}

std::string_view FaultReportLine(uint16_t number, std::string_view text, char (&buf)[128]) {
  int n = std::snprintf(buf, sizeof buf, "Runtime error #%u: %.*s", static_cast<unsigned>(number),
                        static_cast<int>(text.size()), text.data());
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
  return std::string_view(buf, static_cast<size_t>(n));
}

void RunTimeFault(FaultNumber number, std::string_view text) {
  if (faultIntercept != nullptr) {
    faultIntercept(FaultCode(number), text);
  }
  // The hook must not itself fault again into here.
  FaultHookFn hook = preReportHook;
  preReportHook = nullptr;
  if (hook != nullptr) hook();
  char buf[128];
  std::string_view line = FaultReportLine(FaultCode(number), text, buf);
  if (reportWriter != nullptr) {
    reportWriter(line);
  } else {
    platform::BiosTeletype(line);
    platform::BiosTeletype("\r\n");
  }
  platform::ExitProcess(platform::kExitFault);
}

}  // namespace dvx
