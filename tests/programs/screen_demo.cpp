// A small program on the console for the end-to-end tests: it prints lines,
// shows the dialogs and waits for keys the way the restore program does.
//   dvx_screen_demo            the demo, on a terminal or as a transcript
//   dvx_screen_demo --dump P   also writes the virtual screen to P.1, P.2, ...
//                              each time it waits for a key
//   dvx_screen_demo --cues     sounds a few cues and ends
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/dialogs.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/sound.h"
#include "console/window.h"
#include "platform/process/process.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/video.h"

namespace {
using namespace dvx;

// Writes the screen as the program holds it before every wait for a key.
class DumpingKeys final : public platform::KeySource {
 public:
  DumpingKeys(platform::KeySource* inner, std::string prefix)
      : inner_(inner), prefix_(std::move(prefix)) {}
  bool Available() override { return inner_->Available(); }
  bool Wait(platform::KeyEvent& key) override {
    platform::FlushScreen();
    static char text[platform::kRenderCapacity];
    size_t n = platform::ScreenText(platform::VideoCells(), text, sizeof text);
    std::string path = prefix_ + "." + std::to_string(++count_);
    std::string temp = path + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "wb")) {
      std::fwrite(text, 1, n, f);
      const platform::CursorState& c = platform::HardwareCursor();
      std::fprintf(f, "cursor %d %d %s\n", c.column, c.row, c.visible ? "shown" : "hidden");
      std::fclose(f);
      std::rename(temp.c_str(), path.c_str());
    }
    return inner_->Wait(key);
  }

 private:
  platform::KeySource* inner_;
  std::string prefix_;
  int count_ = 0;
};

// Stands in for the program's break handling: Ctrl-C ends the run at once.
void OnInterrupt(int) {
  platform::RunExitCleanup();
  _exit(255);
}

void Demo() {
  WriteAt(1, CurrentRow(), 15, 0, "Vexilrestore Ver. 1.01 -- Super file devexil/restore.", 1);
  WriteAt(1, CurrentRow(), 15, 0, "Hit <escape> to exit at any time. DVX<return> gets you help.",
          1);
  SetForeground(Palette(14));
  SetBackground(Palette(0));
  char answer = PromptBox(kCentred, 10, "Insert disk 1 or hit <esc> to quit.",
                          "Hit enter to continue", kWaitAnyKey, false);
  WriteText(answer == 27 ? "Escape" : "Key " + std::to_string(static_cast<unsigned char>(answer)),
            1);
  WriteText("Reading from A:\\VX.V01", 1);
  WriteText("Getting my directory........", 0);
  WriteText("Done.", 1);
  bool create = ConfirmBox("C:\\NEW\\ does not exist as a path, create(y/n).");
  WriteText(create ? "Create: yes" : "Create: no", 1);
  WriteText("Vexilrestoring README.TXT     to C:\\NEW\\", 0);
  WriteAt(59, CurrentRow(), 14, 0, " 100.00", 0);
  WriteAt(66, CurrentRow(), 15, 0, ", done.", 1);
  char letter = CriticalErrorPrompt("Disk write protected, unprotect or swap disks");
  WriteText(std::string("Answer ") + letter, 1);
  WriteText("Box \xC9\xCD\xBB \xB0\xB1\xB2\xDB \xC4\xB3", 1);
  WriteText("Press a key to continue.", 1);
  WaitForKey();
  WriteAt(1, CurrentRow(), 7, 0, " \r", 0);
  WriteText("Task completed.", 1);
  WriteText("unfinished", 0);
}
}  // namespace

int main(int argc, char** argv) {
  InitConsole();
  if (argc > 1 && std::strcmp(argv[1], "--cues") == 0) {
    CompletionCue();
    Beep(18, 40);
    WrongKeyBeep();
    platform::ExitProcess(0);
  }
  static DumpingKeys* dumping = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--dump") == 0) {
    dumping = new DumpingKeys(platform::HostKeySource(), argv[2]);
    platform::SetKeySourceForTests(dumping);
    std::signal(SIGINT, OnInterrupt);
  }
  Demo();
  platform::ExitProcess(0);
}
