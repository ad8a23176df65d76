// The run-time fault report: the one failure that does not come back as a
// value. A fault calls the pre-report hook, prints "Runtime error #" with the
// fault's number and text, and ends the process with kExitFault.
#pragma once

#include <cstdint>
#include <string_view>

namespace dvx {

// Fault numbers used by the program.
enum class FaultNumber : uint16_t {
  CorruptBlock = 0,  // a packed block whose code stream breaks the rules
  IoError = 100,     // a file operation failed while ReportIoErrors is on
  OutOfMemory = 203,
  InvalidWindow = 204,
};
// The number the report shows.
constexpr uint16_t FaultCode(FaultNumber number) {
  return static_cast<uint16_t>(number);
}

[[noreturn]] void RunTimeFault(FaultNumber number, std::string_view text);

// Called first by RunTimeFault (the driver installs TerminateAfterFault).
using FaultHookFn = void (*)();
void SetFaultPreReportHook(FaultHookFn fn);

// Where the report line goes; the driver points it at the screen. Until then
// the line is written through the BIOS teletype.
using FaultWriterFn = void (*)(std::string_view line);
void SetFaultReportWriter(FaultWriterFn fn);

// Tests only: called instead of the report. Must throw.
using FaultInterceptFn = void (*)(uint16_t number, std::string_view text);
void SetFaultInterceptForTests(FaultInterceptFn fn);

// The report line for a fault: "Runtime error #<number>: <text>".
std::string_view FaultReportLine(uint16_t number, std::string_view text, char (&buf)[128]);

}  // namespace dvx
