// The fault matrix: the real program started once per case, with broken data files, a broken
// environment, or rough handling. In every case it must neither crash nor hang, say what is
// wrong in one line per problem, and keep working where it can.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"
#include "faults/fault_files.h"
#include "harness.h"

namespace {

using e2e::Launch;
using e2e::Program;

void Put(const std::string& dir, const std::string& name, const std::string& contents) {
  const std::string path = dir + "/" + name;
  if (contents == "<none>") return;
  if (contents == "<dir>") {
    std::filesystem::create_directory(path);
    return;
  }
  std::ofstream(path, std::ios::binary) << contents;
}

// The end of the status line, where the position is printed.
std::vector<bool> PositionStrip(Program& p) {
  e2e::Shot s = p.Grab();
  std::vector<bool> lit;
  for (int y = 0; y < 8; y++)
    for (int x = 79 * 8; x < 800; x++) lit.push_back(s.at(x, y) == e2e::kWhite);
  return lit;
}

// Whether the status line follows the pointer: the loop is turning, not blocked in a run.
bool LoopIsTurning(Program& p, int x, int y) {
  std::vector<bool> before = PositionStrip(p);
  p.MoveTo(x, y);
  for (int i = 0; i < 20; i++) {
    if (PositionStrip(p) != before) return true;
    e2e::SleepMs(25);
  }
  return false;
}

class FileCase : public ::testing::TestWithParam<faults::Case> {};

TEST_P(FileCase, StartsSaysWhatIsWrongAndKeepsWorking) {
  const faults::Case& c = GetParam();
  Launch how;
  how.with_crosshair = how.with_sound = false;
  how.prepare = [&](const std::string& dir) {
    Put(dir, "crosshair.bmp", c.crosshair());
    Put(dir, "sound.wav", c.sound());
  };
  Program p(how);
  ASSERT_TRUE(p.WaitForWindow()) << "no window; stderr: " << p.Stderr();

  std::string err = p.Stderr();
  EXPECT_EQ(e2e::Lines(err), !c.crosshair_usable + !c.sound_usable) << err;
  if (!c.crosshair_usable) {
    EXPECT_NE(err.find("crosshair.bmp"), std::string::npos) << err;
  }
  if (!c.sound_usable) {
    EXPECT_NE(err.find("sound.wav"), std::string::npos) << err;
  }

  p.MoveTo(400, 300);
  Program::Cursor cursor = p.PointerImage();
  if (c.crosshair_usable) {
    EXPECT_EQ(cursor.xhot, 15);
    EXPECT_EQ(cursor.yhot, 15);
  } else {
    EXPECT_LT(cursor.xhot, 4) << "the arrow keeps its own hot spot";
  }

  p.Click(1);
  p.Click(3);
  if (c.sound_usable) {
    // Once the sample is heard, the close button ends the run and the program at once.
    bool heard = false;
    for (int i = 0; i < 60 && !heard; i++, e2e::SleepMs(50))
      heard = e2e::PeakLevel(p.CapturePath()) > 0.01;
    EXPECT_TRUE(heard) << "one point: the run, its fade alone, is heard within 3 s";
    p.CloseWindow();
  } else {
    EXPECT_TRUE(LoopIsTurning(p, 123, 234)) << "a right click without a sample does nothing";
    p.Key("Escape");
  }
  EXPECT_EQ(p.WaitForExit(2000), 0) << p.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Faults, FileCase, ::testing::ValuesIn(faults::StartedCases()),
                         [](const ::testing::TestParamInfo<faults::Case>& info) {
                           std::string name;
                           for (char ch : info.param.name)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(Faults, WithoutASoundDeviceItSaysSoAndRunsSilently) {
  Launch how;
  how.with_sound_device = false;
  Program p(how);
  ASSERT_TRUE(p.WaitForWindow());
  std::string err = p.Stderr();
  EXPECT_EQ(e2e::Lines(err), 1) << err;
  EXPECT_NE(err.find("no sound output"), std::string::npos) << err;
  p.MoveTo(300, 300);
  p.Click(1);
  EXPECT_EQ(p.Quit(), 0);
}

// ALSA's file plugin over its null device takes whatever it is given at once: the sound must
// still be fed at the pace it plays, not mixed as fast as the machine can.
TEST(Faults, ADeviceThatNeverWaitsIsFedInRealTime) {
  Launch how;
  how.asoundrc = "pcm.!default { type file slave.pcm \"null\" file \"out.raw\" format raw }\n";
  const auto start = std::chrono::steady_clock::now();
  Program p(how);
  ASSERT_TRUE(p.WaitForWindow());
  e2e::SleepMs(3000);
  EXPECT_EQ(p.Quit(), 0) << p.Stderr();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double written = std::filesystem::file_size(p.WorkDir() + "/out.raw") / (44100.0 * 4);
  EXPECT_GT(written, 2.5);
  EXPECT_LT(written, seconds + 0.5);
}

TEST(Faults, AnUnreadableWorkingDirectoryIsLikeMissingFiles) {
  Launch how;
  how.unreadable_workdir = true;
  Program p(how);
  ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();
  std::string err = p.Stderr();
  EXPECT_EQ(e2e::Lines(err), 2) << err;
  EXPECT_NE(err.find("crosshair.bmp"), std::string::npos) << err;
  EXPECT_NE(err.find("sound.wav"), std::string::npos) << err;
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Faults, BothButtonsTogetherMarkThenPlay) {
  Program p;
  ASSERT_TRUE(p.WaitForWindow());
  p.MoveTo(300, 200);
  p.Button(1, true);
  p.Button(3, true);
  e2e::SleepMs(150);
  p.Button(1, false);
  p.Button(3, false);
  EXPECT_TRUE(p.FadeHeard());
  p.MoveTo(600, 500);
  e2e::SleepMs(100);
  e2e::Shot s = p.Grab();
  EXPECT_EQ(s.at(300, 200), e2e::kWhite) << "the point was marked";
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Faults, RightClicksWithNoPointOrTenPointsPlayAndReturn) {
  Program p;
  ASSERT_TRUE(p.WaitForWindow());
  p.MoveTo(700, 500);
  p.Click(3);  // no point: the fade alone
  e2e::SleepMs(e2e::kFadeMs + 300);
  EXPECT_TRUE(LoopIsTurning(p, 10, 500)) << "the run is over";
  POINT path[kMaxPoints];
  for (int i = 0; i < 10; i++) {
    path[i] = POINT{400 + 4 * i, 300 + (i % 2)};
    p.MoveTo(path[i].x, path[i].y);
    p.Click(1);
  }
  p.Click(3);
  e2e::SleepMs(RunLengthOf(path, 800).pause_ms + 300);
  EXPECT_TRUE(LoopIsTurning(p, 10, 500)) << "the run is over";
  EXPECT_GT(e2e::PeakLevel(p.CapturePath()), 0.01);
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Faults, SignalsEndItCleanlyEvenInTheMiddleOfARun) {
  if (e2e::WineExe()) GTEST_SKIP() << "POSIX signals reach Wine's loader, not the Windows program";
  for (int sig : {SIGINT, SIGTERM}) {
    for (bool mid_run : {false, true}) {
      Program p;
      ASSERT_TRUE(mid_run ? p.PlayTwoPoints() : p.WaitForWindow());
      if (mid_run) e2e::SleepMs(500);
      p.Signal(sig);
      EXPECT_EQ(p.WaitForExit(1000), 128 + sig) << "signal " << sig << (mid_run ? " in a run" : "");
      EXPECT_EQ(p.Stderr(), "");
    }
  }
}

// A sound output that hangs holds nothing up: not one that hangs or dies under a run, nor one
// that does not answer as the program starts (a hung server; ALSA's file plugin on a pipe that
// nobody reads, whose open blocks; the same pipe opened but never read, whose writes block). The
// window comes within 3 s, saying "no sound output" where the device could not be opened; the
// run goes on to its end; and ESC, held from the middle of the run, ends the program within 1 s
// of the run's end, with at most a line about the sound.
TEST(Faults, ASoundOutputThatHangsHoldsUpNeitherTheStartNorTheEnd) {
  struct Case {
    const char* name;
    int in_run;          // what the server gets in the middle of a run (0: nothing)
    bool hung_at_start;  // the server is stopped before the program starts
    int pipe;            // 0: the server; 1: a pipe with no reader; 2: one read by nobody
  };
  for (const Case& c :
       {Case{"hung in a run", SIGSTOP, false, 0}, Case{"gone in a run", SIGKILL, false, 0},
        Case{"hung at the start", 0, true, 0}, Case{"an open that blocks", 0, false, 1},
        Case{"writes that block", 0, false, 2}}) {
    if (c.pipe != 0 && e2e::WineExe()) continue;  // ALSA's plugins are the Linux program's
    Launch how;
    int reader = -1;
    if (c.pipe != 0) {
      how.asoundrc = "pcm.!default { type file slave.pcm \"null\" file \"sink\" format raw }\n";
      how.prepare = [&](const std::string& dir) {
        ASSERT_EQ(mkfifo((dir + "/sink").c_str(), 0600), 0);
        if (c.pipe == 2) reader = open((dir + "/sink").c_str(), O_RDONLY | O_NONBLOCK);
      };
    }
    if (c.hung_at_start) e2e::SignalSoundServer(SIGSTOP);
    const auto started = std::chrono::steady_clock::now();
    Program p(how);
    const bool acknowledged = c.hung_at_start ? p.AcknowledgeMessage(6000) : true;
    const bool shown = p.WaitForWindow(3000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(acknowledged && shown) << c.name << ": no window after " << seconds << " s";
    if (c.hung_at_start || c.pipe == 1) {
      EXPECT_LE(seconds, 3 * (e2e::WineExe() ? 3 : 1)) << c.name;
      EXPECT_NE(p.Stderr().find("no sound output"), std::string::npos)
          << c.name << ": " << p.Stderr();
    }
    p.MoveTo(300, 200);
    p.Click(1);  // one point: the run is its fade
    p.Click(3);
    e2e::SleepMs(1000);
    if (c.in_run != 0) e2e::SignalSoundServer(c.in_run);
    // ESC, held from the middle of the run, is acted on as the run ends: within 1 s of that.
    p.KeyState("Escape", true);
    const int status = p.WaitForExit(e2e::kFadeMs - 1000 + 1000);
    p.KeyState("Escape", false);
    if (c.in_run == SIGSTOP || c.hung_at_start) e2e::SignalSoundServer(SIGCONT);
    if (reader >= 0) close(reader);
    EXPECT_NE(status, -1) << "ESC with " << c.name;
    // Wine's own PulseAudio driver fails in its teardown while the server hangs (a thread of
    // its own polls the stream), and ends the process with SIGSEGV or status 1, depending on
    // Wine's version: the program has ended in time all the same, which is what is checked.
    if (!(e2e::WineExe() && (c.in_run == SIGSTOP || c.hung_at_start) &&
          (status == 128 + SIGSEGV || status == 1))) {
      EXPECT_EQ(status, 0) << "ESC with " << c.name;
    }
    EXPECT_LE(e2e::Lines(p.Stderr()), 1) << p.Stderr();
  }
}

// Wherever it is started, it finds the files beside itself, in a folder of any name.
TEST(Faults, FromAnotherFolderTheFilesBesideTheProgramAreFoundWhateverTheFolderIsNamed) {
  Launch how;
  how.with_crosshair = how.with_sound = false;  // the working folder holds nothing
  how.exe_folder = "Zoë 王芳";
  how.data_beside_exe = true;
  Program p(how);
  // Under Wine a message box would hold the window's first turn back.
  ASSERT_TRUE(p.WaitForWindow()) << p.Stderr();
  EXPECT_EQ(p.Stderr(), "");
  ASSERT_TRUE(p.PointAt(400, 300));
  p.Click(1);
  p.Click(3);
  p.MoveTo(420, 320);
  EXPECT_EQ(p.PointerImage().xhot, 15) << "the crosshair";
  EXPECT_TRUE(p.FadeHeard()) << "one point: the run is the fade alone";
  EXPECT_EQ(p.Quit(), 0);
}

TEST(Faults, StartedElsewhereTheWorkingFolderComesFirstAndARefusedFileIsNotSwapped) {
  if (e2e::WineExe()) GTEST_SKIP() << "the build tree is the Linux program's";
  auto start = [](const std::string& sound) {
    Launch how;
    how.exe = e2e::kProgramPath;  // the build tree, with its files beside the program
    how.with_crosshair = how.with_sound = false;
    how.prepare = [=](const std::string& dir) { Put(dir, "sound.wav", sound); };
    return how;
  };
  {
    Program p(start("<none>"));
    ASSERT_TRUE(p.WaitForWindow());
    EXPECT_EQ(p.Stderr(), "") << "an empty folder: the build tree's files";
    p.MoveTo(400, 300);
    EXPECT_EQ(p.PointerImage().xhot, 15);
    EXPECT_EQ(p.Quit(), 0);
  }
  {
    // The same tone said to be at half the rate: an octave below the build tree's.
    std::string low = faults::Wav(1, 44100, 16, 22050);
    low.replace(24, 8, faults::Wav(1, 22050, 16, 0).substr(24, 8));
    Program p(start(low));
    ASSERT_TRUE(p.WaitForWindow());
    EXPECT_EQ(p.Stderr(), "");
    p.MoveTo(400, 300);
    p.Click(3);  // no point: the fade alone, at the sample's own pitch
    e2e::SleepMs(e2e::kFadeMs + 300);
    EXPECT_EQ(p.Quit(), 0);
    std::vector<e2e::Window> w = e2e::Analyse(e2e::ReadCapture(p.CapturePath()), 4096);
    double pitch = 0, loud = 0;
    for (const e2e::Window& x : w)
      if (x.level > loud) loud = x.level, pitch = x.pitch_hz;
    EXPECT_NEAR(pitch, 220.5, 3) << "the working folder's sound.wav";
  }
  {
    Program p(start("this is not a wave file"));
    ASSERT_TRUE(p.WaitForWindow());
    EXPECT_EQ(
        p.Stderr(),
        "soundpath: could not load sound.wav (not a WAV file); right click will do nothing\n");
    p.MoveTo(400, 300);
    p.Click(3);
    EXPECT_TRUE(LoopIsTurning(p, 123, 234)) << "not swapped for the build tree's sample";
    EXPECT_EQ(p.Quit(), 0);
  }
}

// The X server going away (a logout) is a race with whatever the program is drawing: several
// tries per case.
TEST(Faults, WhenTheDisplayGoesAwayItEndsWithOneLineAndStatusOne) {
  if (e2e::WineExe()) GTEST_SKIP() << "Wine's own X connection is not the program's";
  for (const std::string when : {"idle", "moving the pointer", "in a run"})
    for (int attempt = 0; attempt < 4; attempt++) {
      Launch how;
      how.own_display = true;
      Program p(how);
      ASSERT_TRUE(when == "in a run" ? p.PlayTwoPoints() : p.WaitForWindow()) << when;
      if (when == "in a run") {
        e2e::SleepMs(300 + 100 * attempt);
      } else if (when == "moving the pointer") {
        for (int i = 0; i < 60 + 10 * attempt; i++) p.MoveTo(100 + 7 * i, 300 + i % 50, 4);
      } else {
        e2e::SleepMs(100 * attempt);
      }
      p.EndDisplay();
      EXPECT_EQ(p.WaitForExit(3000), 1) << when << ", try " << attempt;
      EXPECT_EQ(p.Stderr(), "soundpath: the display went away\n") << when << ", try " << attempt;
    }
}

TEST(Faults, FiftyRunsInARowLeaveOneVoiceAndNoGrowth) {
  Program p;
  ASSERT_TRUE(p.WaitForWindow());
  p.MoveTo(400, 300);
  p.Click(1);
  // Held down, the right button starts a run at every turn; each run is the fade alone.
  p.Button(3, true);
  e2e::SleepMs(5 * e2e::kFadeMs + 2000);
  long early = p.RssKiB();
  e2e::SleepMs(45 * e2e::kFadeMs);
  p.Button(3, false);
  e2e::SleepMs(e2e::kFadeMs + 500);
  long late = p.RssKiB();
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LE(late - early, 256) << "KiB grown from run 5 to run 50";
#else
  // AddressSanitizer holds freed memory back in its quarantine, so the resident size of a
  // sanitized program grows without any leak; memory is measured in the plain build only.
  (void)early;
  (void)late;
#endif
  ASSERT_EQ(p.Quit(), 0);

  std::vector<e2e::Window> w = e2e::Analyse(e2e::ReadCapture(p.CapturePath()), 2048);
  ASSERT_GT(w.size(), 10u);
  // Each run starts afresh, loud, once the last has faded; a run cut short of its fade does not
  // count, and so changes the count as much as an extra run would.
  const int starts = e2e::CountRises(w, 0.1, 0.4, e2e::kRunsApart);
  EXPECT_GE(starts, 49);
  EXPECT_LE(starts, 51);
}

}  // namespace
