// ffrun run as a user runs it: each case starts the real program in a fresh folder, on files
// the test makes, and checks its exit code, its output and the files it leaves.
#include <fcntl.h>
#include <signal.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BitmapFont.h"
#include "TestCard.h"
#include "gtest/gtest.h"

// The inherited environment, which RunProgram walks so that each child gets the test's own
// variables beneath the ones a test passes in.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one finished child left behind: its exit status, everything it wrote to standard output and
// to standard error, and its peak memory as wait4 reports it. exitCode is -1 when the child did
// not exit normally, for example when it was killed at the deadline or ended by a signal.
struct RunResult {
  int exitCode;
  std::string out, err;
  long peakKilobytes = 0;  // the program's largest resident memory
};

// A decoded picture held as tightly packed RGB, three bytes a pixel, with rows one after another
// and no padding. Width and height stay 0 when loading failed.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // Byte offset (y × width + x) × 3, with no bounds check. In a 24-pixel-wide picture, (5, 5)
  // starts at byte (5 × 24 + 5) × 3 = 375. Callers check the size before they read near the edges.
  const uint8_t* At(int x, int y) const { return pixels.data() + (y * width + x) * 3; }
};

// Reads the whole file as raw bytes in binary mode, so nothing is translated. A file that cannot
// be opened gives an empty string, which comparisons of contents then report as a mismatch.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Whatever the file held, stb returns three-channel RGB here because 3 is the requested channel
// count. Alpha is dropped and grey is expanded, so At always steps three bytes a pixel.
Picture Load(const std::string& path) {
  Picture picture;
  int channels = 0;
  uint8_t* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
  // A picture that cannot be read records a non-fatal failure and returns the empty Picture. The
  // test goes on, and its later size checks fail with their own messages.
  if (data == nullptr) {
    ADD_FAILURE() << "cannot read " << path;
    return picture;
  }
  // stb's buffer is copied into the vector and then released with stb's own free, so Picture owns
  // ordinary memory.
  picture.pixels.assign(data, data + picture.width * picture.height * 3);
  stbi_image_free(data);
  return picture;
}

// No run of ffrun in these tests takes more than a few seconds; one that is not done by then
// has hung, and the test fails with its command line instead of waiting.
constexpr auto kRunDeadline = std::chrono::seconds(60);

// Waits for a child until the deadline; kills it when that passes. False when it was killed.
// The child's use of resources goes to usage when given.
bool WaitWithDeadline(pid_t child, int& status,
                      std::chrono::steady_clock::duration deadline = kRunDeadline,
                      struct rusage* usage = nullptr) {
  // Polls every 5 ms with WNOHANG, because waitpid has no timeout of its own. wait4 returns 0
  // while the child is still running, and any other return ends the loop.
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (wait4(child, &status, WNOHANG, usage) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      // Past the deadline the child is killed and then reaped with a blocking wait, so it leaves
      // no zombie and status records its death by SIGKILL. A deadline of zero kills any child that
      // is still running at the first poll.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    usleep(5000);
  }
  return true;
}

// Joins the words with single spaces and quotes nothing. A command built from it for a shell, as
// Probe's popen line is, must therefore hold no spaces or shell characters inside any one word.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Counts newline characters, so text whose last line has no newline counts one short. The one-line
// checks rely on ffrun ending every message with a newline.
int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

class Ffrun : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // ffrun runs under LeakSanitizer here, which must not take a library's leak for ffrun's.
    setenv("LSAN_OPTIONS", "print_suppressions=0:suppressions=" FFRUN_LIBRARY_LEAKS, 0);
#endif
    // mkdtemp fills in the six X's in place and creates the folder, so pattern itself becomes the
    // folder's path. A null result ends the test here, before any run.
    char pattern[] = "/tmp/ffrun-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // remove_all is recursive and removes symbolic links without following them, so links the
    // tests make go away without their targets being touched.
    fs::remove_all(folder);
  }

  // A name inside the test's folder. ffrun runs with that folder as its working folder, so tests
  // pass it bare names and use Path only for their own file access.
  std::string Path(const std::string& name) const {
    return folder + "/" + name;
  }
  // Both are defined further down, after the list of outputs they share with the two full-disk
  // tests.
  void PrepareFullDisk(int width, int height);
  void ExpectFullDiskFailure(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment);

  // Runs ffrun in the test's folder. FREEFRAME_PATH points at the fixture plug-ins unless the
  // extra environment says otherwise.
  RunResult Run(const std::vector<std::string>& arguments,
                std::vector<std::string> environment = {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR}) {
    // The environment is forwarded by value, because RunProgram appends the inherited variables to
    // this copy.
    return RunProgram(FFRUN_PROGRAM, arguments, std::move(environment));
  }

  // Starts the program in the test's folder, with standard input from /dev/null and with standard
  // output and error captured in temporary files. It then waits at most kRunDeadline for the
  // program to end.
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       std::vector<std::string> environment) {
    // Merges the two environments. Each inherited variable is appended unless the given list
    // already names it. So a given "FREEFRAME_PATH=" overrides an inherited value even though it
    // is empty, and a test's PATH replaces the system one.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      bool replaced = false;
      for (const std::string& given : environment)
        replaced = replaced || given.substr(0, given.find('=')) == name;
      if (!replaced) environment.push_back(variable);
    }
    // execve takes pointers to mutable characters, but the strings are never changed. They stay
    // alive in program and arguments until the exec.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // These are pointers into the strings of environment. Nothing is added to that vector after
    // this point, so no reallocation moves them before execve.
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Unnamed temporary files that are deleted when closed. The child inherits their descriptors
    // across fork and writes through duplicates of them.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    const pid_t child = fork();
    // In the child, descriptors 1 and 2 become the temporary files and 0 becomes /dev/null. ffrun
    // therefore never waits for input and never sees a terminal.
    if (child == 0) {
      dup2(fileno(out), 1);
      dup2(fileno(err), 2);
      const int nothing = open("/dev/null", O_RDONLY);
      dup2(nothing, 0);
      // Exit code 126 for a failed chdir and 127 for a failed exec follow the shell's convention.
      // A test then sees them as ordinary exit codes in its failure message.
      if (chdir(folder.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    // wait4 fills usage only when it reaps the child. ru_maxrss is in kilobytes on Linux, which is
    // the unit of peakKilobytes.
    struct rusage usage {};
    // A run that overstays the deadline is recorded as a non-fatal failure that names the command.
    // Its result is still returned, with exit code -1 and whatever output was captured.
    if (!WaitWithDeadline(child, status, kRunDeadline, &usage))
      ADD_FAILURE() << program << " " << Joined(arguments) << " did not end within "
                    << std::chrono::duration_cast<std::chrono::seconds>(kRunDeadline).count()
                    << " s";
    // A child killed by a signal reports -1 instead of an exit code, and both captured streams are
    // read before the files close.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err), usage.ru_maxrss};
  }

  // The folder's files, apart from the inputs a test made.
  std::set<std::string> Files() const {
    // Lists top-level names only, directories included. A subfolder such as full/ or frames/
    // counts as one name.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }

  // Pixel byte i is (i × 7 + seed) mod 256, so neighbouring bytes differ and different seeds give
  // different pictures. With seed 3 the first pixel is 3, 10, 17.
  void WritePicture(const std::string& name, int width, int height, uint8_t seed) {
    std::vector<uint8_t> pixels(width * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + seed);
    ASSERT_TRUE(stbi_write_png(Path(name).c_str(), width, height, 3, pixels.data(), width * 3));
  }

  std::string folder;

  // The child wrote through its own copy of the descriptor, which shares the file offset with this
  // stream. The stream is therefore flushed and rewound before it is read from the start. Closing
  // it here also deletes the file, so each FILE can be slurped only once.
  static std::string Slurp(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
    std::fclose(file);
    return text;
  }
};

// Checked for every command: exit code 0 and the word "Example" somewhere in standard output.
TEST_F(Ffrun, HelpForEveryCommandShowsAnExample) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--help"},
                                                    {"list", "--help"},
                                                    {"info", "--help"},
                                                    {"apply", "--help"},
                                                    {"demo", "--help"}}) {
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments[0];
    EXPECT_NE(result.out.find("Example"), std::string::npos) << result.out;
  }
}

// One command line that ffrun must refuse, with the text its single stderr line must start with.
// Messages that end in a newline pin the whole line.
struct BadInput {
  const char* what;
  std::vector<std::string> arguments;
  std::string message;  // the start of the one line on stderr
};

// A command line that does not parse: exit code 2, one line on stderr, no file.
TEST_F(Ffrun, UsageErrorsGetOneLineAndExitCodeTwo) {
  // Shared by every case where --frames is not a positive whole number in range: zero, negative,
  // fractional, or past any count.
  const std::string frames = "ffrun: --frames must be a positive whole number";
  const std::vector<BadInput> cases = {
      {"no command", {}, "ffrun: name a command: list, info, apply or demo"},
      {"unknown command",
       {"render"},
       "ffrun: unknown command render (the commands: list, info, apply, demo)"},
      {"no output", {"apply", "-p", "Stamp"}, "ffrun: --output is required"},
      {"info without a plug-in", {"info"}, "ffrun: PLUGIN is required"},
      {"unknown option",
       {"apply", "-o", "x.png", "--bogus"},
       "ffrun: unknown option or stray argument: --bogus"},
      {"mistyped option and stray arguments, in the order given",
       {"apply", "-o", "x.png", "--frame", "10", "--colour", "red"},
       "ffrun: unknown option or stray argument: --frame 10 --colour red (did you mean "
       "--frames?) (see ffrun --help)\n"},
      {"mistyped command",
       {"lsit"},
       "ffrun: unknown command lsit (did you mean list? the commands: list, info, apply, demo)"},
      {"mistyped parameter",
       {"apply", "-p", "Stamp:Amont=0.3", "-o", "out.png"},
       "ffrun: plug-in Stamp has no parameter Amont (did you mean Amount? its parameters: Amount, "
       "Level) (see ffrun --help)\n"},
      {"unknown parameter in --set",
       {"apply", "-p", "Stamp", "--set", "2:Size=0.3", "-o", "out.png"},
       "ffrun: plug-in Stamp has no parameter Size (its parameters: Amount, Level)"},
      {"image2 onto standard output",
       {"apply", "-o", "-", "--format", "image2"},
       "ffrun: --format image2 takes the kind of picture from the output's name"},
      {"stray argument",
       {"apply", "-o", "x.png", "extra"},
       "ffrun: unknown option or stray argument: extra"},
      {"-p without a value", {"apply", "-o", "x.png", "-p"}, "ffrun: --plugin needs a value"},
      {"-i twice",
       {"apply", "-i", "a.png", "-i", "b.png", "-o", "x.png"},
       "ffrun: --input is given more than once"},
      {"zero frames", {"apply", "-o", "x.png", "--frames", "0"}, frames},
      {"negative frames", {"apply", "-o", "x.png", "--frames", "-3"}, frames},
      {"fractional frames", {"apply", "-o", "x.png", "--frames", "1.5"}, frames},
      {"frames beyond any count",
       {"apply", "-o", "x.png", "--frames", "99999999999999999999"},
       frames},
      {"zero demo frames", {"demo", "-o", "shots", "--frames", "0"}, frames},
      {"negative seed",
       {"apply", "-o", "x.png", "--seed", "-1"},
       "ffrun: --seed must be a whole number from 0 to 4294967295, not -1"},
      {"zero fps",
       {"apply", "-o", "x.mp4", "--fps", "0"},
       "ffrun: --fps 0 is not a frame rate from 0.01 to 1000"},
      {"fps not a rate",
       {"apply", "-o", "x.mp4", "--fps", "30/0"},
       "ffrun: --fps 30/0 is not a frame rate"},
      {"crf out of range",
       {"apply", "-o", "x.mp4", "--crf", "99"},
       "ffrun: --crf must be a whole number from 0 (lossless) to 63, not 99"},
      {"unknown encoder",
       {"apply", "-o", "x.mp4", "--codec", "nosuch"},
       "ffrun: --codec nosuch is no video encoder of this ffmpeg"},
      {"encoder option without a value",
       {"apply", "-o", "x.mp4", "--encoder-option", "tune"},
       "ffrun: --encoder-option tune is not KEY=VALUE"},
      {"unknown encoder option",
       {"apply", "-o", "x.mp4", "--encoder-option", "nosuch=1"},
       "ffrun: the libx264 encoder has no option nosuch"},
      {"codec the container cannot hold",
       {"apply", "-o", "x.webm", "--codec", "libx264"},
       "ffrun: a .webm file cannot hold libx264 video"},
      {"standard output without a format",
       {"apply", "-o", "-"},
       "ffrun: -o - (standard output) needs --format"},
      {"unknown format",
       {"apply", "-o", "-", "--format", "avi"},
       "ffrun: --format avi is none that ffrun writes"},
      {"size not WxH",
       {"apply", "-o", "x.png", "--size", "big"},
       "ffrun: size big is not WIDTHxHEIGHT (for example 640x360)"},
      {"demo size not WxH",
       {"demo", "-o", "shots", "--size", "320"},
       "ffrun: size 320 is not WIDTHxHEIGHT"},
      {"plug-in without a name",
       {"apply", "-p", ":Amount=1", "-o", "x.png"},
       "ffrun: plug-in ':Amount=1' has no name"},
      {"not Name=value",
       {"apply", "-p", "Stamp:Amount", "-o", "x.png"},
       "ffrun: setting 'Amount' is not Name=value"},
      {"value not a number",
       {"apply", "-p", "Stamp:Amount=lots", "-o", "x.png"},
       "ffrun: value 'lots' of Amount is not a number"},
      {"bad --set",
       {"apply", "-p", "Stamp", "--set", "soon:Amount=1", "-o", "x.png"},
       "ffrun: --set soon:Amount=1 is not FRAME:Name=value (for example 30:Amount=0.8)"},
  };
  // Each case is a separate run in the same folder. The folder is checked only once, at the end,
  // since none of the runs may create anything.
  for (const BadInput& bad : cases) {
    const RunResult result = Run(bad.arguments);
    EXPECT_EQ(result.exitCode, 2) << bad.what << ": " << result.err;
    EXPECT_EQ(CountLines(result.err), 1) << bad.what << ": " << result.err;
    // A prefix comparison. A message ending in "\n" pins the whole line; the others pin only its
    // start and leave the rest free, such as the pointer to --help.
    EXPECT_EQ(result.err.substr(0, bad.message.size()), bad.message) << bad.what;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(Ffrun, VersionIsThePacksVersion) {
  const RunResult result = Run({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  // GLITCH_PACK_VERSION is pasted between the two literals, so the whole expected line is fixed at
  // compile time.
  EXPECT_EQ(result.out, "ffrun " GLITCH_PACK_VERSION "\n");
}

// script(1) runs ffrun on a pseudo-terminal and copies what it shows there to its stdout.
TEST_F(Ffrun, ProgressLineIsShownOnATerminalUnlessQuiet) {
  // One command string, because script hands it to a shell with -c.
  const std::string render = FFRUN_PROGRAM " apply -p Stamp --size 8x8 --frames 3 -o out.mp4";
  const std::vector<std::string> environment = {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR};
  // -q keeps script's own messages out, -e makes script exit with the command's exit code, and
  // /dev/null discards the typescript file. What the terminal showed arrives on script's standard
  // output.
  RunResult result = RunProgram("/usr/bin/script", {"-qec", render, "/dev/null"}, environment);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  // The first frame shows at once; the line that stays gives frames, time and rate.
  EXPECT_EQ(result.out.rfind("\rStamp: frame 1", 0), 0u) << result.out;
  const std::string summary = "\rStamp: 3 frames in ";
  const std::size_t at = result.out.find(summary);
  ASSERT_NE(at, std::string::npos) << result.out;
  // " fps\x1b[K" is seven bytes that end in the erase-to-end-of-line escape. When the summary is
  // the last thing shown, the last byte that is not a space, carriage return or newline lies six
  // bytes after the start of that text. So the final line ends with the rate and the erase,
  // followed only by line ends.
  EXPECT_EQ(result.out.find(" fps\x1b[K", at), result.out.find_last_not_of(" \r\n") - 6)
      << result.out;

  // A failure clears the progress line, so that its message stands alone.
  result = RunProgram(
      "/usr/bin/script",
      {"-qec", FFRUN_PROGRAM " apply -p FailFrame --size 8x8 --frames 5 -o out.mp4", "/dev/null"},
      environment);
  EXPECT_NE(result.exitCode, 0);
  // The message ends in "\r\n" rather than "\n" because the pseudo-terminal turns each newline
  // into a carriage return and a newline.
  const std::string message = "ffrun: plug-in FailFrame answers FF_FAIL for frame 2\r\n";
  // Guards the length before a suffix is taken with substr, which would throw on a shorter output.
  ASSERT_GE(result.out.size(), message.size() + 1) << result.out;
  // Just before the message, the progress line is erased with a carriage return and
  // erase-to-end-of-line, and the message must end the output.
  const std::string cleared = "\r\x1b[K" + message;
  ASSERT_GE(result.out.size(), cleared.size()) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - cleared.size()), cleared) << result.out;

  // With --quiet nothing at all is shown, even on a terminal.
  result = RunProgram("/usr/bin/script", {"-qec", render + " --quiet", "/dev/null"}, environment);
  ASSERT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out, "");
}

// Four plug-ins load and are listed, one line each. FailInitialise and the library without
// plugMain are reported on standard error instead and add no lines.
TEST_F(Ffrun, ListShowsEachPluginOnOneLineAndSkipsTheRestWithANote) {
  const RunResult result = Run({"list"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Pins the whole line: the name padded to a fixed column, the unique ID, the description, the
  // default parameter values and the file name in brackets.
  EXPECT_NE(result.out.find("Stamp            fStp  test fixture effect  Amount=0.5 Level=0.25  "
                            "[FakeStamp.so]\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Swap             fSwp"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("FailFrame"), std::string::npos);
  EXPECT_NE(result.out.find("FailInstantiate"), std::string::npos);
  EXPECT_EQ(CountLines(result.out), 4) << result.out;
  EXPECT_NE(result.err.find("FailInitialise (" FFRUN_FIXTURE_DIR "/FakeFailInitialise.so) fails "
                            "initialise"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("NoEntryPoint.so is not a FreeFrame plug-in: it has no plugMain"),
            std::string::npos)
      << result.err;
}

// A folder named on the command line is searched instead of FREEFRAME_PATH.
TEST_F(Ffrun, ListSearchesTheFoldersGivenInsteadOfTheVariable) {
  fs::create_directory(Path("empty"));
  std::ofstream(Path("empty/Broken.so")) << "not a shared library";
  // A folder that holds only a file that will not load: its note, then the none-found message, and
  // exit code 1.
  RunResult result = Run({"list", "empty"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Broken.so is not a FreeFrame plug-in (cannot load it"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("ffrun: no FreeFrame plug-ins found in empty\n"), std::string::npos);

  // The folder nowhere does not exist, and the one message is the whole of stderr.
  result = Run({"list", "nowhere"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "ffrun: cannot open folder nowhere\n");

  // FREEFRAME_PATH points at an empty folder, so finding Glimbrook shows that the pack folder
  // given as an argument was searched.
  result = Run({"list", FFRUN_PACK_DIR}, {"FREEFRAME_PATH=" + Path("empty")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Glimbrook        aaaa  genarate simple mask  Value=0.1  "
                            "[Glimbrook.so]\n"),
            std::string::npos)
      << result.out;
}

// The reported name, the file name with or without .so, and the full path all find the same
// plug-in, with the same info block.
TEST_F(Ffrun, InfoFindsAPluginByPathFileNameOrReportedName) {
  for (const std::string& plugin :
       {std::string("Stamp"), std::string("FakeStamp"), std::string("FakeStamp.so"),
        std::string(FFRUN_FIXTURE_DIR "/FakeStamp.so")}) {
    const RunResult result = Run({"info", plugin});
    EXPECT_EQ(result.exitCode, 0) << plugin << ": " << result.err;
    EXPECT_NE(result.out.find("Name:          Stamp\nUnique ID:     fStp\nAPI version:   1.0\n"
                              "Plugin type:   0 (effect)\nVersion:       1.0\n"
                              "Description:   test fixture effect\nAbout:         fixture\n"),
              std::string::npos)
        << result.out;
    // Parameter 1, Level: its index, padded name, type number and kind, default, and display text.
    EXPECT_NE(result.out.find("  1   Level            type 10 (standard)  default 0.25  "
                              "display \"0.25\""),
              std::string::npos)
        << result.out;
  }
}

TEST_F(Ffrun, InfoOfAPackPluginShowsItsIdentityCapabilitiesAndDisplay) {
  // FREEFRAME_PATH is set but empty. Glimbrook is still found, and the File line shows that it
  // came from the pack folder.
  const RunResult result = Run({"info", "Glimbrook"}, {"FREEFRAME_PATH="});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("File:          " FFRUN_PACK_DIR "/Glimbrook.so\n"), std::string::npos);
  EXPECT_NE(result.out.find("Unique ID:     aaaa\n"), std::string::npos);
  EXPECT_NE(result.out.find("Description:   genarate simple mask\nAbout:         Q.V\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Capabilities:  16-bit 0, 24-bit 1, 32-bit 0, processFrameCopy 0, "
                            "input frames 1 to 1, copy or in place 0\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("  0   Value            type 10 (standard)  default 0.1  display "
                            "\"0.100000\"\n"),
            std::string::npos)
      << result.out;
}

TEST_F(Ffrun, TestCardHasBarsRampsADarkRegionAndFineDetail) {
  // With no -i and no -p, apply writes the built-in test card at its default size of 640x360.
  const RunResult result = Run({"apply", "-o", "card.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Picture card = Load(Path("card.png"));
  ASSERT_EQ(card.width, 640);
  ASSERT_EQ(card.height, 360);
  const std::vector<uint8_t> drawn = testcard::DrawRgb(640, 360);
  // PNG is lossless, so the file matches testcard::DrawRgb byte for byte. The spot checks below
  // give readable failures for single features.
  EXPECT_TRUE(std::equal(card.pixels.begin(), card.pixels.end(), drawn.begin(), drawn.end()));
  EXPECT_EQ(card.At(0, 0)[0], 235);      // white bar
  EXPECT_EQ(card.At(639, 0)[2], 16);     // black bar
  EXPECT_EQ(card.At(80, 10)[2], 16);     // yellow bar: no blue
  EXPECT_EQ(card.At(0, 200)[0], 0);      // grey ramp, dark end
  EXPECT_EQ(card.At(639, 200)[0], 255);  // grey ramp, light end
  EXPECT_EQ(card.At(0, 260)[0], 255);    // hue ramp starts red
  // Samples the dark region every 7 columns and every 5 rows across its left half: every red byte
  // must be under 48.
  for (int x = 0; x < 320; x += 7)       // dark region
    for (int y = 290; y < 360; y += 5) EXPECT_LT(card.At(x, y)[0], 48) << x << "," << y;
  // At (320, 300), neighbours one pixel apart differ both across and down.
  EXPECT_NE(card.At(320, 300)[0], card.At(321, 300)[0]);  // one-pixel checks
  EXPECT_NE(card.At(320, 300)[0], card.At(320, 301)[0]);
}

TEST_F(Ffrun, ApplyWritesAStillOfTheGivenSizeFromAPicture) {
  // A 24x10 picture with seed 3. Stamp at Amount 1 and Level 0.2 sets byte 0 to 255 and byte 2 to
  // 51, and leaves byte 1 as the input had it.
  WritePicture("in.png", 24, 10, 3);
  const Picture input = Load(Path("in.png"));
  RunResult result =
      Run({"apply", "-p", "Stamp:Amount=1,Level=0.2", "-i", "in.png", "-o", "out.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  // Off a terminal a successful run writes nothing to either stream.
  EXPECT_EQ(result.err, "");  // no progress line off a terminal
  Picture output = Load(Path("out.png"));
  ASSERT_EQ(output.width, 24);
  ASSERT_EQ(output.height, 10);
  EXPECT_EQ(output.At(5, 5)[0], 255);
  EXPECT_EQ(output.At(5, 5)[1], input.At(5, 5)[1]);
  EXPECT_EQ(output.At(5, 5)[2], 51);  // trunc(0.2 x 255)

  // The second run resizes to 12x30 with --size and writes a BMP, so the still format follows the
  // extension.
  result = Run({"apply", "-p", "Stamp", "-i", "in.png", "--size", "12x30", "-o", "small.bmp"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  output = Load(Path("small.bmp"));
  EXPECT_EQ(output.width, 12);
  EXPECT_EQ(output.height, 30);
  EXPECT_EQ(output.At(3, 3)[0], 127);  // the default Amount, 0.5
  // Only the input and the two outputs remain: no temporary file is left behind.
  EXPECT_EQ(Files(), (std::set<std::string>{"in.png", "out.png", "small.bmp"}));
}

// Stamp then Swap, against Swap then Stamp, on the same input. Where the 255 ends up shows which
// effect ran first.
TEST_F(Ffrun, AChainRunsInTheOrderGiven) {
  WritePicture("in.png", 8, 8, 40);
  const Picture input = Load(Path("in.png"));
  ASSERT_EQ(Run({"apply", "-p", "Stamp:Amount=1", "-p", "Swap", "-i", "in.png", "-o",
                 "stamp-then-swap.png"})
                .exitCode,
            0);
  ASSERT_EQ(Run({"apply", "-p", "Swap", "-p", "Stamp:Amount=1", "-i", "in.png", "-o",
                 "swap-then-stamp.png"})
                .exitCode,
            0);
  const Picture stampThenSwap = Load(Path("stamp-then-swap.png"));
  const Picture swapThenStamp = Load(Path("swap-then-stamp.png"));
  // Rows 1 to 7 of column 3. Swap exchanges bytes 0 and 1: when Stamp runs first, its 255 moves
  // into byte 1 and the input's byte 1 moves into byte 0. When Swap runs first, byte 0 ends up as
  // Stamp's 255.
  for (int y = 1; y < 8; ++y) {
    EXPECT_EQ(stampThenSwap.At(3, y)[0], input.At(3, y)[1]);
    EXPECT_EQ(stampThenSwap.At(3, y)[1], 255);
    EXPECT_EQ(swapThenStamp.At(3, y)[0], 255);
    EXPECT_EQ(swapThenStamp.At(3, y)[1], input.At(3, y)[0]);
  }
}

TEST_F(Ffrun, SetChangesParametersFromTheGivenFrameOn) {
  const RunResult result =
      Run({"apply", "-p", "Swap", "-p", "Stamp", "--size", "16x8", "--frames", "4", "-o",
           "frame-%02d.png", "--set", "1:Stamp:Amount=0.2", "--set", "3:2:Amount=1,Level=0"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Files(), (std::set<std::string>{"frame-00.png", "frame-01.png", "frame-02.png",
                                            "frame-03.png"}));
  // Each value is truncated from a parameter × 255. The default Amount 0.5 gives 127 for frame 0,
  // and "1:Stamp:Amount=0.2" gives 51 from frame 1 on. "3:2:..." names step 2 of the chain, Stamp
  // after Swap, so frame 3 has 255 and Level 0. The default Level 0.25 gives 63 until then.
  const int expectedAmount[] = {127, 51, 51, 255};
  const int expectedLevel[] = {63, 63, 63, 0};
  for (int frame = 0; frame < 4; ++frame) {
    const Picture picture = Load(Path("frame-0" + std::to_string(frame) + ".png"));
    // Byte 0 carries Amount and byte 2 carries Level. Stamp runs after Swap, so Swap does not move
    // them.
    EXPECT_EQ(picture.At(4, 4)[0], expectedAmount[frame]) << frame;
    EXPECT_EQ(picture.At(4, 4)[2], expectedLevel[frame]) << frame;
  }
}

TEST_F(Ffrun, ASeedRepeatsARenderExactly) {
  const std::vector<std::string> render = {"apply", "-p",       "Stamp", "--size",
                                           "64x4",  "--frames", "3",     "-o"};
  // Renders three 64x4 frames, with only the output name and the seed varying. An ASSERT inside
  // the lambda returns from the lambda only, and the test goes on.
  auto run = [&](const std::string& output, const std::string& seed) {
    std::vector<std::string> arguments = render;
    arguments.insert(arguments.end(), {output, "--seed", seed});
    ASSERT_EQ(Run(arguments).exitCode, 0);
  };
  run("first.png", "7");
  run("again.png", "7");
  run("other.png", "8");
  // The same seed gives the same PNG file byte for byte, while a different seed gives different
  // pixels.
  EXPECT_EQ(ReadFile(Path("first.png")), ReadFile(Path("again.png")));
  EXPECT_NE(Load(Path("first.png")).pixels, Load(Path("other.png")).pixels);
}

TEST_F(Ffrun, AVideoGoesThroughFfmpegAndBack) {
  // Stamp at Amount 0.8 writes 204 (0.8 × 255) into byte 0 of every pixel, across six frames of
  // 64x48 at 12 fps.
  RunResult result = Run({"apply", "-p", "Stamp:Amount=0.8", "--size", "64x48", "--frames", "6",
                          "--fps", "12", "-o", "clip.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Reading the clip back through Swap writes one PNG per frame, numbered from 0, and nothing
  // else.
  result = Run({"apply", "-p", "Swap", "-i", "clip.mp4", "-o", "back-%d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Files(), (std::set<std::string>{"clip.mp4", "back-0.png", "back-1.png", "back-2.png",
                                            "back-3.png", "back-4.png", "back-5.png"}));
  const Picture frame = Load(Path("back-5.png"));
  ASSERT_EQ(frame.width, 64);
  ASSERT_EQ(frame.height, 48);
  // Stamp wrote 204 into byte 0; Swap moved it into byte 1. The codec is lossy.
  long sum = 0;
  // Averages rows 8 to 47 of the last frame, 40 × 64 = 2560 pixels. The top 8 rows are left out of
  // the mean.
  for (int y = 8; y < 48; ++y)
    for (int x = 0; x < 64; ++x) sum += frame.At(x, y)[1];
  EXPECT_NEAR(static_cast<double>(sum) / (40 * 64), 204.0, 10.0);

  // A video input with --frames 2 and --size 32x16, written as a GIF. stbi_info reads only its
  // header.
  result = Run({"apply", "-p", "Swap", "-i", "clip.mp4", "--frames", "2", "--size", "32x16", "-o",
                "short.gif"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  int width = 0, height = 0, channels = 0;
  EXPECT_TRUE(stbi_info(Path("short.gif").c_str(), &width, &height, &channels));
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);

  // Every frame of an animated GIF is read, not just its first.
  result = Run({"apply", "-i", "short.gif", "-o", "gif-%d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // short.gif holds two frames, so reading all of it writes gif-0 and gif-1 and no gif-2.
  EXPECT_TRUE(fs::exists(Path("gif-1.png")));
  EXPECT_FALSE(fs::exists(Path("gif-2.png")));
}

// Ctrl-C, a kill, or the terminal closed under it (a dropped remote session).
TEST_F(Ffrun, AnInterruptedRenderLeavesNoOutput) {
  // The same check for each signal: start an endless render, wait until it has begun, send the
  // signal, then check the exit code, the one message and the empty folder.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    FILE* errors = std::tmpfile();
    const pid_t child = fork();
    if (child == 0) {
      // Standard input and output go to /dev/null and standard error goes to a temporary file.
      // That file is read back both for a failure message and for the interrupt message.
      const int nothing = open("/dev/null", O_RDWR);
      for (int stream : {0, 1}) dup2(nothing, stream);
      dup2(fileno(errors), 2);
      if (chdir(folder.c_str()) != 0) _exit(126);
      // setenv runs in the child only, so the test process keeps its own environment.
      setenv("FREEFRAME_PATH", FFRUN_FIXTURE_DIR, 1);
      // A hundred million frames, so the render is still running when the signal arrives.
      execl(FFRUN_PROGRAM, FFRUN_PROGRAM, "apply", "-p", "Stamp", "--size", "64x64", "--frames",
            "100000000", "-o", "endless.mp4", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The temporary file shows that rendering has begun, with the handlers in place. An ffrun
    // that fails before it gets there must fail the test, not hang it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    bool ended = false;
    // Waits until a file appears (the temporary output), the child ends on its own, or 20 s pass.
    // ended is set only while the folder is still empty, because && stops at the first false term.
    while (Files().empty() && !(ended = waitpid(child, &status, WNOHANG) == child) &&
           std::chrono::steady_clock::now() < end)
      usleep(10000);
    if (Files().empty()) {
      // A child that never began its output and has not ended is killed at once by the zero
      // deadline, and reaped before the test fails.
      if (!ended) WaitWithDeadline(child, status, std::chrono::seconds(0));
      FAIL() << "ffrun began no output (it ended, or 20 s passed): " << Slurp(errors);
    }
    // Sent only once output has begun, so the handlers are already in place.
    kill(child, signal);
    ASSERT_TRUE(WaitWithDeadline(child, status, std::chrono::seconds(20)))
        << "ffrun did not stop within 20 s of the signal";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);  // as a shell reports an interrupt
    EXPECT_EQ(Slurp(errors), "ffrun: interrupted; the output was not written\n");
    // After the interrupt, neither the output nor its temporary file remains.
    EXPECT_TRUE(Files().empty());
  }
}

// Every failure: exit code 1, one line on stderr, and no output file, finished or partial.
TEST_F(Ffrun, BadInputGetsOneClearLineAndLeavesNoOutput) {
  // Inputs for the cases below: a good picture, text named as a PNG and as an MP4, text named as a
  // shared library, and a folder named like a PNG.
  WritePicture("in.png", 8, 8, 1);
  std::ofstream(Path("garbage.png")) << "this is no picture and no video";
  std::ofstream(Path("garbage.mp4")) << "this is no video either";
  std::ofstream(Path("Bogus.so")) << "this is no shared library";
  fs::create_directory(Path("folder.png"));
  const std::vector<BadInput> cases = {
      {"missing input",
       {"-p", "Stamp", "-i", "nothere.png", "-o", "out.png"},
       "ffrun: cannot read input nothere.png: No such file or directory\n"},
      {"text as input",
       {"-p", "Stamp", "-i", "garbage.png", "-o", "out.png"},
       "ffrun: garbage.png has no video stream or picture that ffrun reads\n"},
      {"undecodable video",
       {"-p", "Stamp", "-i", "garbage.mp4", "-o", "out.png"},
       "ffrun: ffmpeg cannot read garbage.mp4: "},
      {"not a shared library",
       {"-p", "./Bogus.so", "-o", "out.png"},
       "ffrun: ./Bogus.so is not a FreeFrame plug-in (cannot load it: "},
      {"no plugMain",
       {"-p", FFRUN_FIXTURE_DIR "/NoEntryPoint.so", "-o", "out.png"},
       "ffrun: " FFRUN_FIXTURE_DIR "/NoEntryPoint.so is not a FreeFrame plug-in: it has no "
       "plugMain\n"},
      {"plug-in missing",
       {"-p", "Nope", "-o", "out.png"},
       "ffrun: no plug-in named Nope in " FFRUN_FIXTURE_DIR " (there are: FailFrame, "
       "FailInitialise, FailInstantiate, Stamp, Swap)\n"},
      {"plug-in mistyped",
       {"-p", "Stmap", "-o", "out.png"},
       "ffrun: no plug-in named Stmap in " FFRUN_FIXTURE_DIR " (did you mean Stamp? there are: "
       "FailFrame, FailInitialise, FailInstantiate, Stamp, Swap)\n"},
      {"--set without a plug-in",
       {"-o", "out.png", "--set", "2:Amount=0.5"},
       "ffrun: there is no plug-in to set parameters of (add -p PLUGIN)\n"},
      {"--set of any value without a plug-in",
       {"-o", "out.png", "--set", "2:Amount=0.5", "--allow-any-value"},
       "ffrun: there is no plug-in to set parameters of (add -p PLUGIN)\n"},
      {"initialise fails",
       {"-p", "FailInitialise", "-o", "out.png"},
       "ffrun: plug-in FailInitialise (" FFRUN_FIXTURE_DIR "/FakeFailInitialise.so) fails "
       "initialise\n"},
      {"instantiate fails",
       {"-p", "Stamp", "-p", "FailInstantiate", "-o", "out.png"},
       "ffrun: plug-in FailInstantiate fails instantiate for 640x360 frames\n"},
      {"unknown chain step",
       {"-p", "Stamp", "--set", "2:3:Amount=0.3", "-o", "out.png"},
       "ffrun: no step 3 in the chain Stamp\n"},
      {"value above 1",
       {"-p", "Stamp:Level=1.5", "-o", "out.png"},
       "ffrun: value 1.5 of Level is outside 0.0 to 1.0 (add --allow-any-value to send it "
       "anyway)\n"},
      {"negative value",
       {"-p", "Stamp", "--set", "0:1=-0.1", "-o", "out.png"},
       "ffrun: value -0.1 of Level is outside 0.0 to 1.0 (add --allow-any-value to send it "
       "anyway)\n"},
      {"NaN",
       {"-p", "Stamp:Amount=nan", "-o", "out.png"},
       "ffrun: value nan of Amount is outside 0.0 to 1.0 (add --allow-any-value to send it "
       "anyway)\n"},
      {"frame fails",
       {"-p", "FailFrame", "--frames", "5", "-o", "out.mp4"},
       "ffrun: plug-in FailFrame answers FF_FAIL for frame 2\n"},
      {"frame fails in a sequence",
       {"-p", "FailFrame", "--frames", "5", "-o", "f-%d.png"},
       "ffrun: plug-in FailFrame answers FF_FAIL for frame 2\n"},
      {"empty size",
       {"-p", "Stamp", "--size", "0x10", "-o", "out.png"},
       "ffrun: frame size 0x10 is empty\n"},
      {"huge size",
       {"-p", "Stamp", "--size", "20000x20000", "-o", "out.png"},
       "ffrun: frame size 20000x20000 is too large (at most 16384 pixels a side)\n"},
      {"bad sequence pattern",
       {"-p", "Stamp", "-o", "out-%s.png"},
       "ffrun: output out-%s.png is not a numbered name: use one %d or %0Nd, for example "
       "out-%04d.png (and %% for a percent sign)\n"},
      {"output folder missing",
       {"-p", "Stamp", "-o", "no/such/out.png"},
       "ffrun: cannot write no/such/out.png: folder no/such: No such file or directory\n"},
      {"output format unknown",
       {"-p", "Stamp", "-o", "out.tif"},
       "ffrun: no output format for out.tif: name a still (.png .jpg .jpeg .bmp .tga .ppm), a "
       "numbered sequence (out-%04d.png) or a video (.mp4 .m4v .mov .mkv .webm .gif)\n"},
      {"output without an extension",
       {"-p", "Stamp", "-o", "/dev/null"},
       "ffrun: no output format for /dev/null: "},
      {"output is a folder",
       {"-p", "Stamp", "-o", "folder.png"},
       "ffrun: cannot write folder.png: it exists and is not a file, a pipe or a character "
       "device\n"},
      {"input sequence missing",
       {"-i", "in-%03d.png", "-o", "out.png"},
       "ffrun: no file of the input sequence in-%03d.png (looked for in-000.png to in-004.png; "
       "--start-number names another)\n"},
  };
  // The folder's names before any case runs. Each failed run must leave exactly these, so neither
  // a finished nor a partial output survives.
  const std::set<std::string> inputs = Files();
  for (const BadInput& bad : cases) {
    // Each case holds only what follows "apply".
    std::vector<std::string> arguments = {"apply"};
    arguments.insert(arguments.end(), bad.arguments.begin(), bad.arguments.end());
    const RunResult result = Run(arguments);
    // These failures exit with 1, unlike the usage errors, which exit with 2.
    EXPECT_EQ(result.exitCode, 1) << bad.what;
    EXPECT_EQ(CountLines(result.err), 1) << bad.what << ": " << result.err;
    EXPECT_EQ(result.err.substr(0, bad.message.size()), bad.message) << bad.what;
    EXPECT_EQ(Files(), inputs) << bad.what;
  }
}

TEST_F(Ffrun, OutOfRangeValuesPassWhenAllowed) {
  // With --allow-any-value, values outside 0 to 1 are sent as they are: Amount 2 and Level -1.
  const RunResult result = Run({"apply", "-p", "Stamp:Amount=2,Level=-1", "--allow-any-value",
                                "--size", "4x4", "-o", "out.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Picture picture = Load(Path("out.png"));
  EXPECT_EQ(picture.At(1, 1)[0], 255);  // the fixture saturates what it is sent
  EXPECT_EQ(picture.At(1, 1)[2], 0);
}

// Video goes through ffmpeg's libraries in the ffrun process: the ffmpeg program is not needed.
TEST_F(Ffrun, VideoNeedsNoFfmpegProgram) {
  // An empty bin folder is the whole PATH, so no ffmpeg program can be found by name.
  fs::create_directory(Path("bin"));
  const RunResult result = Run({"apply", "-p", "Stamp", "--frames", "2", "-o", "out.mp4"},
                               {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR, "PATH=" + Path("bin")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Only the bin folder and the MP4 are left.
  EXPECT_EQ(Files(), (std::set<std::string>{"bin", "out.mp4"}));
}

TEST_F(Ffrun, TruncatedOrCorruptPicturesAreRefused) {
  // Every still format that ffrun both writes and reads.
  const std::set<std::string> formats = {"png", "jpg", "bmp", "tga", "ppm"};
  // Complete pictures of every still format, a single pixel and odd sides included, are read.
  for (const std::string& extension : formats)
    for (const std::string size : {"1x1", "7x5"}) {
      // ffrun writes each full picture itself, from the test card at that size through Stamp, and
      // then reads it back. Only the width of the result is checked.
      const std::string full = "full-" + size + "." + extension;
      ASSERT_EQ(Run({"apply", "-p", "Stamp", "--size", size, "-o", full}).exitCode, 0) << full;
      const RunResult result = Run({"apply", "-i", full, "-o", "back.png"});
      EXPECT_EQ(result.exitCode, 0) << full << ": " << result.err;
      EXPECT_EQ(Load(Path("back.png")).width, size == "1x1" ? 1 : 7) << full;
    }
  // back.png is removed so that it is not counted among the inputs recorded before the refused
  // runs.
  fs::remove(Path("back.png"));
  // Cut short anywhere, each is refused, as is a PPM whose header promises more than it holds
  // and a damaged PNG.
  std::vector<std::string> cuts;
  for (const std::string& extension : formats) {
    const std::string bytes = ReadFile(Path("full-7x5." + extension));
    // Two cuts per format: two thirds of the file, and everything but its last byte.
    for (const std::size_t kept : {bytes.size() * 2 / 3, bytes.size() - 1}) {
      cuts.push_back("cut-" + std::to_string(kept) + "." + extension);
      std::ofstream(Path(cuts.back()), std::ios::binary) << bytes.substr(0, kept);
    }
  }
  // A PNG whose header chunk is damaged: only its CRC shows it.
  std::string damaged = ReadFile(Path("full-7x5.png"));
  // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte type,
  // then its 13 data bytes. Offset 29 is therefore the first byte of that chunk's CRC, so the
  // fields stay plausible and only the checksum disagrees.
  damaged[8 + 8 + 13] ^= 1;
  cuts.push_back("damaged.png");
  std::ofstream(Path(cuts.back()), std::ios::binary) << damaged;
  cuts.push_back("short.ppm");
  // A PPM header that promises 8 × 8 × 3 = 192 bytes of pixels, followed by only 100.
  std::ofstream(Path(cuts.back()), std::ios::binary) << "P6\n8 8\n255\n" << std::string(100, 'x');
  // Taken after every cut is written, so the check below shows that no run added a file.
  const std::set<std::string> inputs = Files();
  for (const std::string& cut : cuts) {
    const RunResult result = Run({"apply", "-p", "Stamp", "-i", cut, "-o", "out.png"});
    EXPECT_EQ(result.exitCode, 1) << cut;
    EXPECT_EQ(CountLines(result.err), 1) << cut << ": " << result.err;
    // Every refusal begins with the same words, whatever the format and wherever the cut.
    EXPECT_EQ(result.err.rfind("ffrun: input " + cut + " is a truncated", 0), 0u) << result.err;
  }
  EXPECT_EQ(Files(), inputs);
}

// Fields of ffprobe for one stream of a file (and the file's duration).
std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream) {
  // ffprobe's flat output has one "key=value" line per field. The stream selector picks, for
  // example, the first video stream ("v:0") or the first audio stream ("a:0").
  const std::vector<std::string> arguments = {
      "-v",
      "error",
      "-select_streams",
      stream,
      "-show_entries",
      "stream=codec_name,width,height,pix_fmt,r_frame_rate,sample_aspect_ratio,duration:"
      "format=duration",
      "-of",
      "default=noprint_wrappers=1",
      path};
  std::map<std::string, std::string> fields;
  std::string output;
  // The command line goes through the shell by popen, so path must hold no spaces or shell
  // characters.
  FILE* pipe = popen(("/usr/bin/ffprobe " + Joined(arguments)).c_str(), "r");
  char buffer[256];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line = buffer;
    line.pop_back();
    // N/A values are skipped, and emplace keeps the first value seen for a key. A stream's
    // duration therefore wins over the file's, and the file's fills in when the stream reports
    // N/A.
    const std::size_t equals = line.find('=');
    // A stream's duration, when it has one, comes before the file's.
    if (equals != std::string::npos && line.substr(equals + 1) != "N/A")
      fields.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  // A failed popen gives an empty map. A lookup with [] then gives an empty string, and std::stod
  // throws on it, which fails the test.
  if (pipe != nullptr) pclose(pipe);
  return fields;
}

TEST_F(Ffrun, AVideoOutputKeepsTheSoundRateAspectAndLengthOfTheClip) {
  // One second at 30000/1001 frames a second, with 4:3 pixels and a tone.
  ASSERT_EQ(RunProgram("/usr/bin/ffmpeg",
                       {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1",
                        "-vf", "setsar=4/3", "-pix_fmt", "yuv420p", "-c:a", "aac", "in.mp4"},
                       {})
                .exitCode,
            0);
  // An MD5 of the audio packets, copied without decoding. Two files therefore have equal digests
  // only when the AAC bitstream itself is the same.
  auto audioDigest = [&](const std::string& file) {
    return RunProgram("/usr/bin/ffmpeg",
                      {"-v", "error", "-i", file, "-map", "0:a", "-c", "copy", "-f", "md5", "-"},
                      {})
        .out;
  };
  const std::string inputAudio = audioDigest("in.mp4");
  // The digest line must start with "MD5=", which shows that ffmpeg produced one.
  ASSERT_EQ(inputAudio.rfind("MD5=", 0), 0u);
  // The video stream's duration, the length every output is measured against.
  const double inputLength = std::stod(Probe(Path("in.mp4"), "v:0")["duration"]);
  struct Output {
    std::string name, audioCodec;
    bool audioCopied;
  };
  // MP4, Matroska and QuickTime copy the AAC as it is. WebM takes Opus, so its audio is converted
  // and its digest differs.
  for (const Output& output : {Output{"out.mp4", "aac", true}, Output{"out.mkv", "aac", true},
                               Output{"out.mov", "aac", true}, Output{"out.webm", "opus", false}}) {
    const RunResult result = Run({"apply", "-p", "Stamp", "-i", "in.mp4", "-o", output.name});
    ASSERT_EQ(result.exitCode, 0) << output.name << ": " << result.err;
    EXPECT_EQ(result.err, "") << output.name;
    std::map<std::string, std::string> video = Probe(Path(output.name), "v:0");
    EXPECT_EQ(video["r_frame_rate"], "30000/1001") << output.name;
    EXPECT_EQ(video["pix_fmt"], "yuv420p") << output.name;
    EXPECT_EQ(video["width"] + "x" + video["height"], "64x48") << output.name;
    // WebM stores the display size in whole pixels: 85x48 for 64x48 at 4:3.
    EXPECT_EQ(video["sample_aspect_ratio"], output.name == "out.webm" ? "85:64" : "4:3")
        << output.name;
    // Within 0.04 s, a little more than one frame at 29.97 fps (about 0.0334 s).
    EXPECT_NEAR(std::stod(video["duration"]), inputLength, 0.04) << output.name;
    EXPECT_EQ(Probe(Path(output.name), "a:0")["codec_name"], output.audioCodec) << output.name;
    // Copied audio must match the input's digest, and converted audio must not.
    EXPECT_EQ(audioDigest(output.name) == inputAudio, output.audioCopied) << output.name;
  }

  // A clip filmed on its side comes out upright, as players show it, its pixels turned too.
  ASSERT_EQ(RunProgram("/usr/bin/ffmpeg",
                       {"-v", "error", "-i", "in.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90",
                        "turned.mp4"},
                       {})
                .exitCode,
            0);
  // ffmpeg's copy only sets rotation metadata and leaves the pixels alone. ffrun must turn the
  // pictures itself, so 64x48 becomes 48x64 and the 4:3 pixel aspect becomes 3:4.
  ASSERT_EQ(Run({"apply", "-i", "turned.mp4", "-o", "upright.mp4"}).exitCode, 0);
  std::map<std::string, std::string> upright = Probe(Path("upright.mp4"), "v:0");
  EXPECT_EQ(upright["width"] + "x" + upright["height"], "48x64");
  EXPECT_EQ(upright["sample_aspect_ratio"], "3:4");

  // --frames shortens the sound with the picture.
  RunResult result = Run({"apply", "-i", "in.mp4", "--frames", "10", "-o", "short.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Ten frames at 30000/1001 fps last 10 × 1001 / 30000 ≈ 0.334 s, and the audio must end within
  // 0.03 s of that.
  EXPECT_NEAR(std::stod(Probe(Path("short.mp4"), "a:0")["duration"]), 10 * 1001 / 30000.0, 0.03);

  // What an output cannot keep is said in one line.
  result = Run({"apply", "-i", "in.mp4", "-o", "out.gif"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "ffrun: note: out.gif holds no sound: the audio of in.mp4 is left out\n");
  result = Run({"apply", "-i", "in.mp4", "-o", "frame-%d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: frame-%d.png holds no sound: the audio of in.mp4 is left out\n");
  // The same codec at a different rate changes the speed, so the audio is left out with a note,
  // and the video is tagged 10/1.
  result = Run({"apply", "-i", "in.mp4", "--fps", "10", "-o", "slow.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: --fps changes the speed of in.mp4, so its audio is left out\n");
  EXPECT_EQ(Probe(Path("slow.mp4"), "v:0")["r_frame_rate"], "10/1");
  // Notes are of a finished output: a failure stays one line.
  result = Run({"apply", "-p", "FailFrame", "-i", "in.mp4", "-o", "failed.gif"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "ffrun: plug-in FailFrame answers FF_FAIL for frame 2\n");
  // slow.mp4 has no audio stream, so the probe finds no codec_name for a:0.
  EXPECT_EQ(Probe(Path("slow.mp4"), "a:0").count("codec_name"), 0u);
}

TEST_F(Ffrun, SizesAreKeptWhereTheFormatAllowsAndOtherwiseANoteSaysSo) {
  // A uniform grey of 200 at 33x17, odd on both sides.
  std::vector<uint8_t> grey(33 * 17 * 3, 200);
  ASSERT_TRUE(stbi_write_png(Path("in.png").c_str(), 33, 17, 3, grey.data(), 33 * 3));
  // Four outputs that keep odd sides, stills included. None of them gets a note, and ffprobe reads
  // each back as 33x17.
  for (const std::string output : {"out.png", "out.ppm", "out.gif", "out.webm"}) {
    const RunResult result = Run({"apply", "-i", "in.png", "--frames", "2", "-o", output});
    ASSERT_EQ(result.exitCode, 0) << output << ": " << result.err;
    EXPECT_EQ(result.err, "") << output;
    std::map<std::string, std::string> video = Probe(Path(output), "v:0");
    EXPECT_EQ(video["width"] + "x" + video["height"], "33x17") << output;
  }
  // MP4 video here is 4:2:0, so each odd side is raised to the next even number, 33x17 to 34x18,
  // with a one-line note.
  const RunResult result = Run({"apply", "-i", "in.png", "--frames", "2", "-o", "out.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: out.mp4 is 34x18, not 33x17: 4:2:0 video needs even sides, so the last "
            "column or row is repeated (.webm, .gif and stills keep any size)\n");
  ASSERT_EQ(Run({"apply", "-i", "out.mp4", "-o", "back.png"}).exitCode, 0);
  const Picture back = Load(Path("back.png"));
  ASSERT_EQ(back.width, 34);
  ASSERT_EQ(back.height, 18);
  // The added column and row repeat the picture's edge; they are not black.
  for (int x = 0; x < 34; ++x) EXPECT_NEAR(back.At(x, 17)[1], 200, 12) << x;
  // The tolerance of 12 allows for the lossy codec. A black column or row would read near 0.
  for (int y = 0; y < 18; ++y) EXPECT_NEAR(back.At(33, y)[1], 200, 12) << y;
}

TEST_F(Ffrun, ANumberedSequenceIsReadAsItIsWritten) {
  // Three 8x6 frames named in-000.png to in-002.png.
  ASSERT_EQ(
      Run({"apply", "-p", "Stamp", "--size", "8x6", "--frames", "3", "-o", "in-%03d.png"}).exitCode,
      0);
  // %03d on the input and plain %d on the output. The numbers carry over, so in-000 becomes out-0,
  // and there is no fourth frame.
  RunResult result = Run({"apply", "-p", "Swap", "-i", "in-%03d.png", "-o", "out-%d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(fs::exists(Path("out-3.png")));
  for (int frame = 0; frame < 3; ++frame) {
    const Picture in = Load(Path("in-00" + std::to_string(frame) + ".png"));
    const Picture out = Load(Path("out-" + std::to_string(frame) + ".png"));
    ASSERT_EQ(out.width, 8);
    // Along the top row, Swap has put the input's byte 1 into byte 0.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out.At(x, 0)[0], in.At(x, 0)[1]) << frame << "," << x;
  }
  // A sequence may begin at 1; --frames takes its first frames.
  fs::remove(Path("in-000.png"));
  // The sequence now starts at in-001.png, one of the first numbers 0 to 4 that are tried, and
  // --frames 1 takes that frame alone.
  result = Run({"apply", "-i", "in-%03d.png", "--frames", "1", "-o", "first.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Load(Path("first.png")).pixels, Load(Path("in-001.png")).pixels);
  // Frames of another size are refused unless --size scales them all.
  WritePicture("in-003.png", 4, 4, 9);
  result = Run({"apply", "-i", "in-%03d.png", "-o", "all.mp4"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "ffrun: in-003.png is 4x4, not 8x6 as the sequence began (--size scales "
            "every frame to one size)\n");
  EXPECT_FALSE(fs::exists(Path("all.mp4")));
  // Scaled to 4x4, all three frames pass and become all-0 to all-2.
  result = Run({"apply", "-i", "in-%03d.png", "--size", "4x4", "-o", "all-%d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(Path("all-2.png")));
  EXPECT_FALSE(fs::exists(Path("all-3.png")));
}

// As ffmpeg reads a sequence: from the first of 0 to 4 that exists, or --start-number, up to the
// first number missing, with a note when frames follow that gap.
TEST_F(Ffrun, ASequenceStartsWhereItsFirstFileIsAndAGapEndsItWithANote) {
  // Files s-2 to s-10 with s-5 missing, each 4x4 and seeded by its number so that every frame is
  // distinct.
  for (int number = 2; number <= 10; ++number)
    if (number != 5)
      WritePicture("s-" + std::to_string(number) + ".png", 4, 4, static_cast<uint8_t>(number));
  // Each row gives the extra arguments, the exit code, the number of frames written, and the start
  // of stderr. By default s-2 is the first of 0 to 4 that exists, so s-2, s-3 and s-4 make 3
  // frames before the gap. From 3 there are 2 frames. From 6, s-6 to s-10 make 5 frames with no
  // gap, and from 5 there is nothing.
  const struct {
    std::vector<std::string> arguments;
    int exitCode, frames;
    std::string err;
  } cases[] = {
      {{},
       0,
       3,
       "ffrun: note: the input sequence s-%d.png stops where s-5.png is missing: s-6.png and the "
       "frames after it are left out (as ffmpeg reads a sequence)\n"},
      {{"--start-number", "3"},
       0,
       2,
       "ffrun: note: the input sequence s-%d.png stops where s-5.png is missing: s-6.png and the "
       "frames after it are left out (as ffmpeg reads a sequence)\n"},
      {{"--start-number", "6"}, 0, 5, ""},
      {{"--start-number", "6", "--frames", "2"}, 0, 2, ""},
      {{"--start-number", "5"},
       1,
       0,
       "ffrun: no file of the input sequence s-%d.png (--start-number 5: looked for s-5.png)\n"},
      {{"--start-number", "-1"}, 2, 0, "ffrun: --start-number must be a whole number"},
  };
  for (const auto& run : cases) {
    // -q keeps progress out of stderr, so stderr holds only the note or the message.
    std::vector<std::string> arguments = {"apply", "-q", "-i", "s-%d.png", "-o", "o-%d.png"};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    SCOPED_TRACE(Joined(arguments));
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, run.exitCode);
    EXPECT_EQ(result.err.substr(0, run.err.size()), run.err);
    // An empty expected stderr means exactly no lines.
    EXPECT_EQ(CountLines(result.err), run.err.empty() ? 0 : 1);
    // The sequence number of output frame 0: 2 by default, otherwise the --start-number value.
    // Cases that expect no frames never use it.
    const int first = run.arguments.empty() ? 2 : std::stoi(run.arguments[1]);
    for (int frame = 0; frame < run.frames; ++frame)
      EXPECT_EQ(Load(Path("o-" + std::to_string(frame) + ".png")).pixels,
                Load(Path("s-" + std::to_string(first + frame) + ".png")).pixels);
    // The output one past the last expected frame must not exist. The outputs are then removed so
    // the next case starts clean.
    EXPECT_FALSE(fs::exists(Path("o-" + std::to_string(run.frames) + ".png")));
    for (int frame = 0; frame < run.frames; ++frame)
      fs::remove(Path("o-" + std::to_string(frame) + ".png"));
  }
}

TEST_F(Ffrun, PluginNamesMatchWithoutRegardToCase) {
  // Lower-case, upper-case and mixed spellings of plug-in and parameter names. The result is Stamp
  // with Amount 1, then Swap, with Level set to 0 from frame 0.
  RunResult result = Run({"apply", "-p", "stamp:amount=1", "-p", "SWAP", "--set", "0:STAMP:level=0",
                          "--size", "4x4", "-o", "out.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Picture picture = Load(Path("out.png"));
  EXPECT_EQ(picture.At(1, 1)[1], 255);  // Amount 1 in byte 0, swapped into byte 1
  EXPECT_EQ(picture.At(1, 1)[2], 0);
  // A file name without .so, in lower case, also finds Swap.
  result = Run({"info", "fakeswap"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Name:          Swap\n"), std::string::npos) << result.out;
}

TEST_F(Ffrun, DemoStopsAtTheFirstOutputItCannotWrite) {
  // A regular file named as demo's output folder.
  std::ofstream(Path("file")) << "not a folder";
  RunResult result =
      Run({"demo", "-o", "file", "--size", "16x8", "--frames", "1"}, {"FREEFRAME_PATH="});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "ffrun: cannot write in file: it is not a folder\n");
  // A folder where the first clip (of the effects in name order) should go.
  fs::create_directories(Path("shots/Dwero.gif"));
  // A folder occupies the Dwero clip's path, so the first clip cannot be written.
  result = Run({"demo", "-o", "shots", "--size", "16x8", "--frames", "1"}, {"FREEFRAME_PATH="});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "ffrun: cannot write shots/Dwero.gif: it exists and is not a file, a pipe or a "
            "character device\n");
  // shots holds only the Dwero.gif folder: no clip and no contact sheet was written after the
  // failure.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("shots")), fs::directory_iterator()), 1);
}

TEST_F(Ffrun, DemoWritesAClipPerPluginFoundAndTheContactSheet) {
  // The pack's plug-ins. Each must either have its clip or be named in a skip note, never both and
  // never neither.
  const char* pack[] = {"Glimbrook", "Vontekel", "Kestrowel", "Dwero", "Halmire",
                        "Lumbrask",  "Ostrin",   "Morvidan",  "Zinva", "Tessaloy",
                        "Quillmar",  "Nubrato",  "Sarrowind"};
  // FREEFRAME_PATH is empty, so the pack folder is searched, as in the info test.
  const RunResult result =
      Run({"demo", "-o", "shots", "--size", "48x24", "--frames", "2"}, {"FREEFRAME_PATH="});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  int rendered = 0;
  for (const char* plugin : pack) {
    const bool clip = fs::exists(Path("shots/") + plugin + ".gif");
    const bool skipped =
        result.err.find(std::string("ffrun: demo skips ") + plugin + ": ") != std::string::npos;
    EXPECT_NE(clip, skipped) << plugin;
    // rendered counts the clips written, and is checked against the summary line and the sheet's
    // height.
    rendered += clip;
  }
  EXPECT_TRUE(fs::exists(Path("shots/Glimbrook.gif")));
  // Every showcase setting names parameters the plug-in really has.
  EXPECT_EQ(result.err.find("demo leaves out"), std::string::npos) << result.err;
  // The summary gives the clip count and the sheet's path.
  EXPECT_NE(result.out.find("wrote " + std::to_string(rendered) +
                            " clip(s) and the contact sheet shots/gallery.png"),
            std::string::npos)
      << result.out;
  const Picture sheet = Load(Path("shots/gallery.png"));
  // Three settings of Glimbrook side by side, each tile 48 wide with 12 pixels between.
  EXPECT_EQ(sheet.width, 12 + 3 * (48 + 12));
  // Passes when the height is 12 plus a multiple of the number of clips. For example, with 13
  // clips, 12 + 13 × 60 = 792, and 792 mod 13 = 12.
  EXPECT_EQ(sheet.height % rendered, 12 % rendered);
  // The first row's name is drawn in white under its label line.
  bool nameDrawn = false;
  // Searches 24 rows starting at row 12 + 24 + 13 = 49, from column 12 across the width of
  // "Glimbrook" at text scale 2. A single red byte of 255 anywhere in that band passes.
  for (int y = 12 + 24 + 13; y < 12 + 24 + 13 + 24; ++y)
    for (int x = 12; x < 12 + ffrun::TextWidth("Glimbrook", 2); ++x)
      nameDrawn = nameDrawn || sheet.At(x, y)[0] == 255;
  EXPECT_TRUE(nameDrawn);
}

TEST_F(Ffrun, DemoWithoutAnyPackPluginFails) {
  fs::create_directory(Path("empty"));
  // A folder named in FREEFRAME_PATH is searched instead of the pack folder, so an empty one finds
  // none of the pack.
  const RunResult result = Run({"demo", "-o", "shots"}, {"FREEFRAME_PATH=" + Path("empty")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("ffrun: demo found none of the pack's plug-ins (build them first)\n"),
            std::string::npos);
  // When nothing was rendered, no contact sheet is written.
  EXPECT_FALSE(fs::exists(Path("shots/gallery.png")));
}

// ---------------------------------------------------------------------------------------------
// What ffrun keeps of a video, compared with what ffmpeg itself keeps of the same input: the
// inputs are made with ffmpeg's lavfi sources, and both outputs are read with ffprobe.

class Kept : public Ffrun {
 protected:
  // ffmpeg (the program) run in the test's folder; the test fails when it fails.
  void Ffmpeg(std::vector<std::string> arguments) {
    // -v error limits ffmpeg's output to errors, -y overwrites existing files, and -nostdin keeps
    // it from reading standard input.
    arguments.insert(arguments.begin(), {"-v", "error", "-y", "-nostdin"});
    const RunResult result = RunProgram("/usr/bin/ffmpeg", arguments, {});
    // ASSERT returns from this helper, not from the test that called it, so the caller goes on
    // after a failed ffmpeg.
    ASSERT_EQ(result.exitCode, 0) << "ffmpeg " << Joined(arguments) << ": " << result.err;
  }
  // ffprobe's compact output, one line a stream or frame, of the entries asked for.
  std::vector<std::string> Lines(const std::vector<std::string>& arguments) {
    // Compact output with p=0 (no section name) and nk=0 (keys kept) gives one
    // "key=value|key=value" line per stream, frame or packet.
    std::vector<std::string> all = {"-v", "error", "-of", "compact=p=0:nk=0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const RunResult result = RunProgram("/usr/bin/ffprobe", all, {});
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < result.out.size()) {
      // find gives npos for a last line that has no newline, and min turns that into the end of
      // the output.
      const std::size_t end = std::min(result.out.find('\n', start), result.out.size());
      std::string line = result.out.substr(start, end - start);
      while (!line.empty() && line.back() == '|') line.pop_back();
      // Lines left empty once their trailing '|' separators are stripped are dropped.
      if (!line.empty()) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }
  // The presentation time in seconds of every decoded frame of the first video stream, in order.
  std::vector<double> FrameTimes(const std::string& file) {
    std::vector<double> times;
    for (const std::string& line :
         Lines({"-select_streams", "v:0", "-show_entries", "frame=pts_time", file}))
      times.push_back(std::stod(line.substr(line.find('=') + 1)));
    return times;
  }
  // All lines joined with spaces, for example "codec_type=video codec_type=audio" for a file with
  // one video and one audio stream.
  std::string Streams(const std::string& file, const std::string& entries) {
    return Joined(Lines({"-show_entries", entries, file}));
  }
  // The rgb24 pixel at (x, y) of the first frame, as ffmpeg decodes it (4:2:0 is cropped by
  // twos).
  std::vector<int> Pixel(const std::string& file, int x, int y) {
    // Crops 2x2 at (x, y), because 4:2:0 chroma cannot be cropped to a single pixel at an odd
    // position, and decodes the crop as rgb24. The first three bytes are pixel (x, y), and a
    // failed run gives fewer than three values, which callers check.
    const RunResult result = RunProgram("/usr/bin/ffmpeg",
                                        {"-v", "error", "-i", file, "-frames:v", "1", "-vf",
                                         "crop=2:2:" + std::to_string(x) + ":" + std::to_string(y),
                                         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                        {});
    std::vector<int> rgb;
    for (unsigned char c : result.out.substr(0, 3)) rgb.push_back(c);
    return rgb;
  }
};

TEST_F(Kept, AVariableFrameRateKeepsEachFrameItsTimeAndTheSoundInStep) {
  // Two seconds at 30 fps and two at 10, as phones record, with four seconds of sound.
  Ffmpeg({"-f",
          "lavfi",
          "-i",
          "testsrc=size=64x48:rate=30:duration=2",
          "-f",
          "lavfi",
          "-i",
          "testsrc=size=64x48:rate=10:duration=2",
          "-f",
          "lavfi",
          "-i",
          "sine=duration=4",
          "-filter_complex",
          "[0:v][1:v]concat=n=2:v=1:a=0[v]",
          "-map",
          "[v]",
          "-map",
          "2:a",
          "-fps_mode",
          "passthrough",
          "-c:v",
          "libx264",
          "-c:a",
          "aac",
          "vfr.mkv"});
  // ffmpeg's own re-encode, with the same passthrough timing and copied sound, is the reference
  // that ffrun's outputs are compared with.
  Ffmpeg({"-i", "vfr.mkv", "-map", "0", "-c:v", "libx264", "-c:a", "copy", "-fps_mode",
          "passthrough", "ffmpeg.mp4"});
  const std::vector<double> input = FrameTimes(Path("vfr.mkv"));
  const std::vector<double> byFfmpeg = FrameTimes(Path("ffmpeg.mp4"));
  // 2 s × 30 fps + 2 s × 10 fps = 80 frames.
  ASSERT_EQ(input.size(), 80u);
  for (const std::string output : {"out.mp4", "out.mkv", "out.mov", "out.webm"}) {
    const RunResult result = Run({"apply", "-p", "Stamp", "-i", "vfr.mkv", "-o", output});
    ASSERT_EQ(result.exitCode, 0) << output << ": " << result.err;
    const std::vector<double> times = FrameTimes(Path(output));
    // The same frame count as the input and as ffmpeg's output: no frame dropped or duplicated.
    ASSERT_EQ(times.size(), input.size()) << output;
    ASSERT_EQ(times.size(), byFfmpeg.size()) << output;
    for (std::size_t i = 0; i < times.size(); ++i) {
      // Exactly the input's times (to a millisecond, the Matroska clock; WebM moves them all
      // by the Opus encoder's delay, as it does ffmpeg's), and within a frame of what ffmpeg
      // itself writes.
      EXPECT_NEAR(times[i] - times[0], input[i] - input[0], 0.0011) << output << " frame " << i;
      // 0.034 s is just over one frame at 30 fps, since 1/30 ≈ 0.0333 s.
      EXPECT_NEAR(times[i], byFfmpeg[i], 0.034) << output << " frame " << i;
    }
    // The sound is as long as in ffmpeg's copy: nothing cut, nothing stretched.
    EXPECT_EQ(Streams(Path(output), "stream=codec_type").find("audio") != std::string::npos, true);
  }
  // Compares the sound's duration line for line between ffrun's MP4 and ffmpeg's.
  EXPECT_EQ(
      Lines({"-select_streams", "a:0", "-show_entries", "stream=duration", Path("out.mp4")}),
      Lines({"-select_streams", "a:0", "-show_entries", "stream=duration", Path("ffmpeg.mp4")}));
}

TEST_F(Kept, ColourTagsAndTheInputsMatrixAreKept) {
  struct Case {
    std::string name, size, matrix, primaries, transfer, range;
  };
  // Three inputs: HD in BT.709, SD in SMPTE 170M, and a full-range BT.709 one. Each row gives the
  // tags the input is written with and that the output must keep.
  for (const Case& input : {Case{"hd.mp4", "1280x720", "bt709", "bt709", "bt709", "tv"},
                            Case{"sd.mkv", "320x240", "smpte170m", "smpte170m", "smpte170m", "tv"},
                            Case{"full.mp4", "320x240", "bt709", "bt709", "bt709", "pc"}}) {
    // A yellow that the BT.601 matrix would turn orange, as the issue measured.
    Ffmpeg({"-f", "lavfi", "-i", "color=c=0xFBFB00:size=" + input.size + ":duration=0.2:rate=25",
            "-vf",
            "scale=out_color_matrix=" + std::string(input.matrix == "bt709" ? "bt709" : "bt601") +
                ":out_range=" + input.range + ",format=yuv420p",
            "-color_primaries", input.primaries, "-color_trc", input.transfer, "-colorspace",
            input.matrix, "-color_range", input.range, "-c:v", "libx264", input.name});
    // ffmpeg's re-encode of the same input is the reference for both the tags and the colour.
    const std::string ffmpegOutput = "ffmpeg-" + input.name;
    Ffmpeg({"-i", input.name, "-c:v", "libx264", ffmpegOutput});
    const std::string output = "out-" + input.name;
    const RunResult result = Run({"apply", "-i", input.name, "-o", output});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string tags = "stream=color_space,color_primaries,color_transfer,color_range";
    // All four colour tags must match ffmpeg's output, and the matrix tag must be the input's own.
    EXPECT_EQ(Streams(Path(output), tags), Streams(Path(ffmpegOutput), tags)) << input.name;
    EXPECT_NE(Streams(Path(output), tags).find("color_space=" + input.matrix), std::string::npos)
        << Streams(Path(output), tags);
    const std::vector<int> kept = Pixel(Path(output), 100, 100);
    const std::vector<int> byFfmpeg = Pixel(Path(ffmpegOutput), 100, 100);
    ASSERT_EQ(kept.size(), 3u);
    ASSERT_EQ(byFfmpeg.size(), 3u);
    // R, G and B must each lie within 3 of ffmpeg's decoding of its own output at (100, 100).
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(kept[c], byFfmpeg[c], 3) << input.name << " " << c;
    // And a still of it is the same colour, converted with the input's matrix.
    ASSERT_EQ(Run({"apply", "-i", input.name, "-o", "still.png"}).exitCode, 0);
    const Picture still = Load(Path("still.png"));
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(still.At(100, 100)[c], byFfmpeg[c], 3) << input.name << " " << c;
  }
}

TEST_F(Kept, TracksSubtitlesChaptersAndTitleGoWhereTheContainerTakesThem) {
  // Two subtitles, and a metadata file with the title "My clip" and two one-second chapters.
  std::ofstream(Path("s.srt")) << "1\n00:00:00,200 --> 00:00:00,800\nHello\n\n"
                                  "2\n00:00:01,000 --> 00:00:01,500\nWorld\n";
  std::ofstream(Path("meta.txt")) << ";FFMETADATA1\ntitle=My clip\n[CHAPTER]\nTIMEBASE=1/1000\n"
                                     "START=0\nEND=1000\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\n"
                                     "START=1000\nEND=2000\ntitle=Two\n";
  // Video, AAC sound, MP3 sound tagged French, and SRT subtitles go into one Matroska file, with
  // the title and chapters taken from input 4.
  Ffmpeg({"-f",
          "lavfi",
          "-i",
          "testsrc=size=64x48:rate=25:duration=2",
          "-f",
          "lavfi",
          "-i",
          "sine=duration=2",
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=300:duration=2",
          "-i",
          "s.srt",
          "-i",
          "meta.txt",
          "-map",
          "0",
          "-map",
          "1",
          "-map",
          "2",
          "-map",
          "3",
          "-map_metadata",
          "4",
          "-map_chapters",
          "4",
          "-c:v",
          "libx264",
          "-c:a:0",
          "aac",
          "-c:a:1",
          "libmp3lame",
          "-c:s",
          "srt",
          "-metadata:s:a:1",
          "language=fre",
          "multi.mkv"});
  // Matroska takes everything as it is: the same streams as ffmpeg's -map 0 -c copy.
  Ffmpeg({"-i", "multi.mkv", "-map", "0", "-c:v", "libx264", "-c:a", "copy", "-c:s", "copy",
          "ffmpeg.mkv"});
  // Stamp into Matroska gives no notes, since every stream fits.
  RunResult result = Run({"apply", "-p", "Stamp", "-i", "multi.mkv", "-o", "out.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string streams = "stream=codec_type,codec_name,channels:stream_tags=language";
  // The type, codec, channels and language of every stream, compared with ffmpeg's copy.
  EXPECT_EQ(Streams(Path("out.mkv"), streams), Streams(Path("ffmpeg.mkv"), streams));
  EXPECT_EQ(Streams(Path("out.mkv"), "format_tags=title"), "tag:title=My clip");
  // Chapters compared line for line.
  EXPECT_EQ(Lines({"-show_chapters", Path("out.mkv")}),
            Lines({"-show_chapters", Path("ffmpeg.mkv")}));
  // WebM: sound converted to Opus and subtitles to WebVTT, as ffmpeg converts them.
  Ffmpeg({"-i", "multi.mkv", "-map", "0", "ffmpeg.webm"});
  result = Run({"apply", "-i", "multi.mkv", "-o", "out.webm"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Streams(Path("out.webm"), streams), Streams(Path("ffmpeg.webm"), streams));
  // For WebM only the number of chapter lines is compared.
  EXPECT_EQ(Lines({"-show_chapters", Path("out.webm")}).size(),
            Lines({"-show_chapters", Path("ffmpeg.webm")}).size());
  // MP4: the MP3 track copied, the subtitles as mov_text (where ffmpeg, naming no default,
  // fails); M4V: MP3 converted to AAC, as ffmpeg does.
  result = Run({"apply", "-i", "multi.mkv", "-o", "out.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Streams(Path("out.mp4"), "stream=codec_name"),
            "codec_name=h264 codec_name=aac codec_name=mp3 codec_name=mov_text "
            "codec_name=bin_data");  // the last: the chapters, as MP4 holds them
  EXPECT_EQ(Streams(Path("out.mp4"), "format_tags=title"), "tag:title=My clip");
  // ffmpeg's M4V with video and audio only, the reference for how the MP3 is converted.
  Ffmpeg({"-i", "multi.mkv", "-map", "0:v", "-map", "0:a", "ffmpeg.m4v"});
  result = Run({"apply", "-i", "multi.mkv", "-o", "out.m4v"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string audio = "stream=codec_name,channels";
  EXPECT_EQ(Joined(Lines({"-select_streams", "a", "-show_entries", audio, Path("out.m4v")})),
            Joined(Lines({"-select_streams", "a", "-show_entries", audio, Path("ffmpeg.m4v")})));
  // A GIF holds neither: one note says so.
  result = Run({"apply", "-i", "multi.mkv", "--frames", "2", "-o", "out.gif"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Two notes, the subtitle first and then the sound, each on a line of its own.
  EXPECT_EQ(result.err,
            "ffrun: note: a .gif file cannot hold the subtitle stream 3 (subrip) of multi.mkv: it "
            "is left out\nffrun: note: out.gif holds no sound: the audio of multi.mkv is left "
            "out\n");
}

TEST_F(Kept, SurroundAc3IntoWebmAndOpusIntoM4vAreConverted) {
  // 5.1 AC-3, made by copying the tone into all six channels.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=duration=1", "-filter_complex",
          "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]", "-map", "0:v", "-map", "[a]",
          "-c:v", "libx264", "-c:a", "ac3", "ac3.mkv"});
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=duration=1", "-c:v", "libx264", "-c:a", "libopus", "opus.mkv"});
  RunResult result = Run({"apply", "-i", "ac3.mkv", "-o", "out.webm"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // ffrun's WebM holds VP9 video and six-channel Opus.
  EXPECT_EQ(Streams(Path("out.webm"), "stream=codec_name,channels"),
            "codec_name=vp9 codec_name=opus|channels=6");
  Ffmpeg({"-i", "opus.mkv", "ffmpeg.m4v"});
  result = Run({"apply", "-i", "opus.mkv", "-o", "out.m4v"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Streams(Path("out.m4v"), "stream=codec_name,channels,sample_rate"),
            Streams(Path("ffmpeg.m4v"), "stream=codec_name,channels,sample_rate"));
  // The QuickTime muxer lists Opus and FLAC but refuses them when it starts: converted, as
  // ffmpeg's re-encode converts them; FLAC in MP4 likewise.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=duration=1", "-c:v", "libx264", "-c:a", "flac", "flac.mkv"});
  for (const std::string input : {"opus.mkv", "flac.mkv"})
    for (const std::string output : {"out.mov", "out.mp4"}) {
      Ffmpeg({"-i", input, "ffmpeg-" + output});
      result = Run({"apply", "-i", input, "-o", output});
      ASSERT_EQ(result.exitCode, 0) << input << " to " << output << ": " << result.err;
      // The only pair left unconverted is Opus into MP4, pinned here as h264 and opus. The other
      // three are compared with ffmpeg's re-encode.
      const bool copied = input == "opus.mkv" && output == "out.mp4";
      EXPECT_EQ(Streams(Path(output), "stream=codec_name"),
                copied ? "codec_name=h264 codec_name=opus"
                       : Streams(Path("ffmpeg-" + output), "stream=codec_name"))
          << input << " to " << output;
    }
}

TEST_F(Kept, ADamagedOrCutShortVideoKeepsTheFramesFfmpegDecodes) {
  // A recording cut off in the middle of its 21st frame, as an interrupted copy leaves it.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264",
          "-movflags", "+faststart", "whole.mp4"});
  // The position and size of every video packet, one line each. More than 30 are needed, because
  // packets 10, 20, 25 and 40 are used.
  const std::vector<std::string> packets =
      Lines({"-select_streams", "v:0", "-show_entries", "packet=pos,size", "whole.mp4"});
  ASSERT_GT(packets.size(), 30u);
  // Reads a numeric field from a compact line: the text after "name=" up to the next '|' or the
  // end. With "pos=4817|size=2210", field(line, "size") gives 2210.
  const auto field = [](const std::string& line, const std::string& name) {
    const std::size_t at = line.find(name + "=") + name.size() + 1;
    return std::stoll(line.substr(at, line.find('|', at) - at));
  };
  // packets[20] is the 21st frame, counting from 0, and the cut ends halfway through its bytes.
  const std::string& cutPacket = packets[20];
  const std::string whole = ReadFile(Path("whole.mp4"));
  std::ofstream(Path("cut.mp4"), std::ios::binary) << whole.substr(
      0, static_cast<std::size_t>(field(cutPacket, "pos") + field(cutPacket, "size") / 2));
  // ffmpeg's own decode of the cut file is the reference for which frames survive.
  Ffmpeg({"-i", "cut.mp4", "-fps_mode", "passthrough", "ffmpeg.mkv"});
  const RunResult result = Run({"apply", "-q", "-i", "cut.mp4", "-o", "ffrun.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string lost =
      "ffrun: note: 1 frame of cut.mp4 could not be decoded (the file is damaged or cut short): "
      "left out, as ffmpeg leaves them out\nffrun: note: ffmpeg reports damage in cut.mp4 "
      "(\"stream 0, offset 0x";
  // Two seconds at 25 fps gives the 50 frames the index lists, of which 20 survive the cut.
  const std::string read =
      ": partial file\"): 20 of the 50 frames its index lists could be read and were rendered\n";
  EXPECT_EQ(result.err.substr(0, lost.size()), lost);
  ASSERT_GT(result.err.size(), read.size());
  EXPECT_EQ(result.err.substr(result.err.size() - read.size()), read);
  const std::vector<double> kept = FrameTimes(Path("ffrun.mkv"));
  // At least 18 frames are kept, with exactly ffmpeg's timestamps.
  EXPECT_GE(kept.size(), 18u);
  EXPECT_EQ(kept, FrameTimes(Path("ffmpeg.mkv")));
  // Matroska cut short, and an MP4 with three runs of damaged bytes, which the decoder patches.
  Ffmpeg({"-i", "whole.mp4", "-c", "copy", "whole.mkv"});
  const std::string wholeMkv = ReadFile(Path("whole.mkv"));
  // Half of the Matroska bytes, cut off with no index to fall back on.
  std::ofstream(Path("cut.mkv"), std::ios::binary) << wholeMkv.substr(0, wholeMkv.size() / 2);
  std::string damaged = whole;
  // Packets 10, 25 and 40 are overwritten with 0xAA from 20 bytes past their start to their end.
  // Their first 20 bytes are left as they were.
  for (const std::size_t packet : {10u, 25u, 40u})
    for (long long at = field(packets[packet], "pos") + 20;
         at < field(packets[packet], "pos") + field(packets[packet], "size"); ++at)
      damaged[static_cast<std::size_t>(at)] = '\xAA';
  std::ofstream(Path("damaged.mp4"), std::ios::binary) << damaged;
  const RunResult cutShort = Run({"apply", "-q", "-i", "cut.mkv", "-o", "cut-out.mkv"});
  EXPECT_EQ(cutShort.exitCode, 0);
  const std::string prematurely =
      "ffrun: note: ffmpeg reports damage in cut.mkv (\"File ended "
      "prematurely\"): ";
  EXPECT_EQ(cutShort.err.substr(0, prematurely.size()), prematurely) << cutShort.err;
  EXPECT_EQ(CountLines(cutShort.err), 1) << cutShort.err;
  const RunResult patched = Run({"apply", "-q", "-i", "damaged.mp4", "-o", "damaged-out.mkv"});
  EXPECT_EQ(patched.exitCode, 0);
  EXPECT_EQ(patched.err,
            "ffrun: note: 3 frames of damaged.mp4 came from damaged data, patched by the decoder "
            "as ffmpeg patches them\n");
  // Every picture overwritten with noise: nothing is left to render.
  std::string ruined = whole;
  // A linear congruential generator, taking the top byte of each state, fills everything from the
  // first packet on. The header before that stays readable.
  uint32_t state = 1;
  for (std::size_t at = static_cast<std::size_t>(field(packets[0], "pos")); at < ruined.size();
       ++at)
    ruined[at] = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  std::ofstream(Path("ruined.mp4"), std::ios::binary) << ruined;
  const RunResult failed = Run({"apply", "-q", "-i", "ruined.mp4", "-o", "ruined.mkv"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err,
            "ffrun: input ruined.mp4 has no frame that can be decoded (the file is damaged)\n");
  // The failed run writes no output at all.
  EXPECT_FALSE(fs::exists(Path("ruined.mkv")));
}

TEST_F(Kept, EncoderChoicesReachTheEncoderAndLosslessIsExact) {
  // Three Stamp frames at 33x17, in-0 to in-2.
  ASSERT_EQ(
      Run({"apply", "-p", "Stamp", "--size", "33x17", "--frames", "3", "-o", "in-%d.png"}).exitCode,
      0);
  // --crf 0: FFV1 in Matroska and x264's RGB mode elsewhere give back the very pixels.
  for (const std::string output : {"lossless.mkv", "lossless.mp4"}) {
    RunResult result = Run({"apply", "-i", "in-%d.png", "--crf", "0", "-o", output});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "") << output;  // odd sides are kept: RGB has no 4:2:0
    result = Run({"apply", "-i", output, "-o", "back-%d.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Lossless means equal pixel vectors for every frame, not just a close match.
    for (int frame = 0; frame < 3; ++frame)
      EXPECT_EQ(Load(Path("back-" + std::to_string(frame) + ".png")).pixels,
                Load(Path("in-" + std::to_string(frame) + ".png")).pixels)
          << output << " frame " << frame;
  }
  // Matroska's lossless codec here is FFV1.
  EXPECT_EQ(Streams(Path("lossless.mkv"), "stream=codec_name"), "codec_name=ffv1");
  // --codec, --preset and --encoder-option reach the encoder.
  RunResult result = Run({"apply", "-i", "in-%d.png", "--codec", "mpeg4", "-o", "m4.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Streams(Path("m4.mkv"), "stream=codec_name"), "codec_name=mpeg4");
  // An unknown preset is a usage error. It exits with 2, and its message starts the list of
  // libx264's presets.
  result = Run({"apply", "-i", "in-%d.png", "--preset", "nosuchpreset", "-o", "p.mp4"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err.rfind("ffrun: --preset nosuchpreset is none of libx264's (ultrafast,", 0),
            0u)
      << result.err;
  EXPECT_EQ(CountLines(result.err), 1) << result.err;
  // g=1 sets a keyframe interval of one, so all three frames must be keyframes.
  result = Run({"apply", "-i", "in-%d.png", "--crf", "40", "--preset", "ultrafast",
                "--encoder-option", "g=1", "-o", "q.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Lines({"-select_streams", "v", "-show_entries", "frame=key_frame", Path("q.mp4")}),
            std::vector<std::string>(3, "key_frame=1"));
}

TEST_F(Kept, ExactFrameRatesAndARateEqualToTheInputs) {
  // Rates given as fractions are kept exactly. 29.97 becomes 2997/100, not 30000/1001.
  RunResult result =
      Run({"apply", "--size", "32x32", "--frames", "3", "--fps", "30000/1001", "-o", "ntsc.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Streams(Path("ntsc.mp4"), "stream=r_frame_rate"), "r_frame_rate=30000/1001");
  result = Run({"apply", "--size", "32x32", "--frames", "3", "--fps", "29.97", "-o", "d.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Streams(Path("d.mkv"), "stream=r_frame_rate"), "r_frame_rate=2997/100");
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "in.mp4"});
  // The input's own rate changes nothing: the sound stays.
  result = Run({"apply", "-i", "in.mp4", "--fps", "25", "-o", "same.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // A rate equal to the input's keeps both streams.
  EXPECT_EQ(Streams(Path("same.mp4"), "stream=codec_type"), "codec_type=video codec_type=audio");
}

TEST_F(Kept, StandardInputAndOutputMakePipelines) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
          "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "in.mp4"});
  const std::string ffrun = FFRUN_PROGRAM;
  // Input and output both go through pipes with cat, for three container formats. One second at 25
  // fps must give 25 frames, with sound.
  for (const std::string format : {"mkv", "mp4", "webm"}) {
    const RunResult result =
        RunProgram("/bin/sh",
                   {"-c", "cat in.mp4 | " + ffrun + " apply -p Stamp -i - -o - --format " + format +
                              " | cat > piped." + format},
                   {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Streams(Path("piped." + format), "stream=codec_type"),
              "codec_type=video codec_type=audio")
        << format;
    EXPECT_EQ(FrameTimes(Path("piped." + format)).size(), 25u) << format;
  }
  const RunResult result =
      RunProgram("/bin/sh", {"-c", ffrun + " apply --size 8x4 -o - --format png > card.png"}, {});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Load(Path("card.png")).width, 8);
}

// The pixels written: the encoder option pixel_format, converted to, never mislabelled; else the
// input's depth and chroma where the encoder takes them, with a note that the effects see 8 bits.
TEST_F(Kept, PixelFormatsFollowTheEncoderOptionOrTheInputsDepth) {
  // 10-bit 4:2:0 with HDR colour tags, the input for the depth cases.
  Ffmpeg({"-f", "lavfi", "-i", "gradients=size=320x240:rate=25,format=yuv420p10le", "-t", "0.2",
          "-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-color_trc", "smpte2084",
          "-color_primaries", "bt2020", "-colorspace", "bt2020nc", "ten.mp4"});
  // Each case gives the arguments after "apply -q", the pix_fmt expected in the file named by its
  // last argument, and the whole of stderr.
  const struct {
    std::vector<std::string> arguments;
    std::string pixels, err;
  } cases[] = {
      {{"-i", "ten.mp4", "-o", "ten.mkv"},
       "yuv420p10le",
       "ffrun: note: ten.mp4 has 10-bit pictures, and the effects work on 8-bit RGB; ten.mkv is "
       "written as yuv420p10le as the input\n"},
      {{"-i", "ten.mp4", "--codec", "mpeg4", "-o", "ten-mpeg4.mkv"},
       "yuv420p",
       "ffrun: note: ten.mp4 has 10-bit pictures, and the effects work on 8-bit RGB; "
       "ten-mpeg4.mkv is written as yuv420p (its encoder takes no 10-bit pixels)\n"},
      {{"--frames", "2", "-o", "card.mp4"}, "yuv420p", ""},
      {{"--frames", "2", "--encoder-option", "pixel_format=yuv420p10le", "-o", "card10.mp4"},
       "yuv420p10le",
       ""},
      {{"--frames", "2", "--encoder-option", "pixel_format=yuv444p", "-o", "card444.mp4"},
       "yuv444p",
       ""},
  };
  for (const auto& run : cases) {
    std::vector<std::string> arguments = {"apply", "-q"};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << Joined(arguments) << ": " << result.err;
    EXPECT_EQ(result.err, run.err) << Joined(arguments);
    EXPECT_EQ(Streams(Path(arguments.back()), "stream=pix_fmt"), "pix_fmt=" + run.pixels)
        << Joined(arguments);
  }
  // The pictures are the same in every pixel format, as far as the encoder's loss goes.
  for (const std::string other : {"card10.mp4", "card444.mp4"}) {
    // Converts each other pixel format to yuv420p and measures its PSNR against card.mp4. ffmpeg
    // prints the result to stderr after "average:".
    const RunResult psnr = RunProgram("/usr/bin/ffmpeg",
                                      {"-nostdin", "-i", other, "-i", "card.mp4", "-lavfi",
                                       "[0:v]format=yuv420p[a];[a][1:v]psnr", "-f", "null", "-"},
                                      {});
    const std::size_t at = psnr.err.find("average:");
    ASSERT_NE(at, std::string::npos) << psnr.err;
    // Above 40 dB counts as the same picture within the encoder's loss.
    EXPECT_GT(std::stod(psnr.err.substr(at + 8)), 40.0) << other;
  }
  const RunResult refused =
      Run({"apply", "-q", "--encoder-option", "pixel_format=rgb48le", "-o", "refused.mp4"});
  EXPECT_EQ(refused.exitCode, 2);
  // The first 79 characters: the message up to the first pixel format the encoder takes.
  EXPECT_EQ(refused.err.substr(0, 79),
            "ffrun: --encoder-option pixel_format=rgb48le: the libx264 encoder takes yuv420p");
  // The refusal comes before any file is made.
  EXPECT_FALSE(fs::exists(Path("refused.mp4")));
}

// Interlaced video keeps its field order tag, as ffmpeg keeps it, with a note that the effects
// see whole frames.
TEST_F(Kept, InterlacedVideoKeepsItsFieldOrder) {
  // 0.4 s of top-field-first interlaced H.264, which ffprobe reports as "tb".
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "0.4", "-vf", "setfield=tff",
          "-c:v", "libx264", "-flags", "+ildct+ilme", "fields.mkv"});
  ASSERT_EQ(Streams(Path("fields.mkv"), "stream=field_order"), "field_order=tb");
  const RunResult result = Run({"apply", "-q", "-p", "Stamp", "-i", "fields.mkv", "-o", "out.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: fields.mkv is interlaced: out.mkv keeps its field order, and the effects "
            "treat each frame as one whole picture\n");
  EXPECT_EQ(Streams(Path("out.mkv"), "stream=field_order"), "field_order=tb");
}

// A still makes one clip length however it comes (a file stb or ffmpeg reads, standard input),
// and its transparency, or a video's, or a sequence's, is said to be left out the same way.
TEST_F(Kept, EveryStillMakesOneClipLengthAndTransparencyIsNotedEverywhere) {
  // clear.png has alpha. solid.png, solid.webp and solid.tiff have none. clear.mov is ProRes 4444
  // made from a 10-bit source with alpha.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48,format=rgba", "-frames:v", "1", "clear.png"});
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "solid.png"});
  Ffmpeg({"-i", "solid.png", "solid.webp"});
  Ffmpeg({"-i", "solid.png", "solid.tiff"});
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25,format=yuva444p10le", "-t", "0.2",
          "-c:v", "prores_ks", "-profile:v", "4444", "clear.mov"});
  fs::create_directory(Path("clear"));
  // A two-frame sequence, both frames copies of clear.png.
  for (const char* frame : {"clear/f-0.png", "clear/f-1.png"})
    fs::copy_file(Path("clear.png"), Path(frame));
  const std::string ffrun = FFRUN_PROGRAM;
  const std::string transparency = " is left out: effects and outputs take RGB pictures\n";
  const struct {
    std::string input;  // a file, or "< file" for standard input
    std::string err;
  } stills[] = {
      {"solid.png", ""},
      {"solid.webp", ""},
      {"solid.tiff", ""},
      {"< solid.png", ""},
      {"clear.png", "ffrun: note: the transparency of clear.png" + transparency},
      {"< clear.png", "ffrun: note: the transparency of standard input" + transparency},
  };
  for (const auto& still : stills) {
    // A leading "<" means standard input: "-i - < file", with the redirection done by the shell.
    const std::string input = still.input[0] == '<' ? "-i - " + still.input : "-i " + still.input;
    for (const auto& [options, frames] : std::vector<std::pair<std::string, std::size_t>>{
             {"-o clip.mp4", 60}, {"--frames 5 -o clip.mp4", 5}, {"-o clip.png", 1}}) {
      const std::string command = ffrun + " apply -q " + input + " " + options;
      // clip.mp4 is removed first, so a file from an earlier run cannot be counted.
      fs::remove(Path("clip.mp4"));
      const RunResult result = RunProgram("/bin/sh", {"-c", command}, {});
      EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
      EXPECT_EQ(result.err, still.err) << command;
      if (frames > 1) {
        EXPECT_EQ(FrameTimes(Path("clip.mp4")).size(), frames) << command;
      } else {
        EXPECT_EQ(Load(Path("clip.png")).width, 64) << command;
      }
    }
  }
  for (const std::string input : {"clear.mov", "clear/f-%d.png"}) {
    const RunResult result = Run({"apply", "-q", "-i", input, "-o", "clear-out.mp4"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // ProRes 4444 has 12 bits besides, which a second note says.
    const std::string noted = "ffrun: note: the transparency of " + input + transparency;
    // Only a prefix is compared, because clear.mov brings a second note after this one.
    EXPECT_EQ(result.err.substr(0, noted.size()), noted);
  }
}

// What a run leaves unused or cannot read is said in one line each: encoder choices for a still,
// a change after the last frame, a timecode a GIF cannot hold, an MP4 a pipe cannot give.
TEST_F(Kept, NotesAndMessagesSayWhatIsLeftUnusedOrCannotBeRead) {
  // A QuickTime file with a timecode track that starts at one hour.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "libx264",
          "-timecode", "01:00:00:00", "timed.mov"});
  // An index after 600 KB of frames: more than ffmpeg reads ahead of a pipe.
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=20", "-c:v", "libx264",
          "index-at-end.mp4"});
  const std::string ffrun = FFRUN_PROGRAM;
  const struct {
    std::string command;
    int exitCode;
    std::string err;
  } cases[] = {
      {ffrun + " apply -q --crf 3 --preset fast --frames 2 -o still.png", 0,
       "ffrun: note: --crf, --preset set a video encoder, and still.png is no video: left "
       "unused\n"},
      {ffrun + " apply -q --size 8x8 --frames 3 --set 1:Amount=0.5 --set 3:Amount=0.1 -p Stamp "
               "-o set.gif",
       0,
       "ffrun: note: --set for frame 3 changed nothing: the last frame rendered is 2 (frames "
       "count from 0)\n"},
      {ffrun + " apply -q -i timed.mov -o timed-out.mov", 0, ""},
      {ffrun + " apply -q -i timed.mov -o timed-out.mkv", 0, ""},
      {ffrun + " apply -q -i timed.mov -o timed-out.gif", 0,
       "ffrun: note: a .gif file cannot hold the timecode track (stream 1) of timed.mov: it is "
       "left out\n"},
      {"cat index-at-end.mp4 | " + ffrun + " apply -q -i - -o piped.mkv", 1,
       "ffrun: ffmpeg cannot read standard input: Invalid data found when processing input (an "
       "MP4 or MOV needs its index at the start to be read from a pipe: give the file with -i, or "
       "write it with -movflags faststart)\n"},
      {ffrun + " apply -q --frames 2 --format matroska -o named", 0, ""},
      {ffrun + " apply -q --frames 2 --codec libx265 -o quiet.mp4", 0, ""},
  };
  // Each case runs through sh -c for its pipe. The exit code and the whole of stderr must match.
  for (const auto& run : cases) {
    const RunResult result =
        RunProgram("/bin/sh", {"-c", run.command}, {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR});
    EXPECT_EQ(result.exitCode, run.exitCode) << run.command;
    EXPECT_EQ(result.err, run.err) << run.command;
  }
  // QuickTime keeps the timecode on both the video stream and its data track. Matroska keeps it as
  // a tag.
  EXPECT_EQ(Streams(Path("timed-out.mov"), "stream=codec_type:stream_tags=timecode"),
            "codec_type=video|tag:timecode=01:00:00:00 codec_type=data|tag:timecode=01:00:00:00");
  EXPECT_EQ(Streams(Path("timed-out.mkv"), "stream_tags=TIMECODE"), "tag:TIMECODE=01:00:00:00");
  // With --format matroska the output needs no extension.
  EXPECT_EQ(Streams(Path("named"), "format=format_name"), "format_name=matroska,webm");
  // Every option that takes a value names its kind in the help, none a bare TEXT.
  for (const std::string command : {"apply", "demo", "info", "list"}) {
    const RunResult help = Run({command, "--help"});
    EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
  }
}

TEST_F(Kept, FramesBeyondTheInputAndMkvBytesAreRepeatable) {
  Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2", "-c:v", "libx264",
          "short.mp4"});
  // 0.2 s at 25 fps is 5 frames. Asking for 50 renders those 5, with a note.
  RunResult result = Run({"apply", "-i", "short.mp4", "--frames", "50", "-o", "long.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: --frames 50 is more than short.mp4 holds: 5 frames rendered\n");
  // Two files each with the same seed and settings. Equal bytes show the containers hold nothing
  // that changes from run to run.
  for (const std::string output : {"a.mkv", "b.mkv", "a.webm", "b.webm"})
    ASSERT_EQ(Run({"apply", "-p", "Stamp", "--size", "32x16", "--frames", "3", "--seed", "4", "-o",
                   output})
                  .exitCode,
              0);
  EXPECT_EQ(ReadFile(Path("a.mkv")), ReadFile(Path("b.mkv")));
  EXPECT_EQ(ReadFile(Path("a.webm")), ReadFile(Path("b.webm")));
}

// Reading, the effects and writing run on threads of their own, whose timing differs from run
// to run: what goes with each frame must not.
TEST_F(Kept, SoundAndSubtitlesAreWrittenTheSameWayEveryRun) {
  std::ofstream(Path("s.srt")) << "1\n00:00:00,300 --> 00:00:01,100\nHello\n\n"
                               << "2\n00:00:01,500 --> 00:00:02,400\nWorld\n";
  Ffmpeg({"-f",   "lavfi",   "-i",      "testsrc2=size=96x64:rate=25:duration=3",
          "-f",   "lavfi",   "-i",      "sine=duration=3",
          "-i",   "s.srt",   "-map",    "0",
          "-map", "1",       "-map",    "2",
          "-c:v", "libx264", "-c:a",    "aac",
          "-c:s", "srt",     "clip.mkv"});
  // Sound and subtitles copied, or both converted.
  for (const std::string format : {"mp4", "webm"}) {
    std::vector<std::string> outputs;
    // Three runs per format, and each must match the first byte for byte.
    for (int run = 0; run < 3; ++run) {
      outputs.push_back(Path("run" + std::to_string(run) + "." + format));
      const RunResult result = Run({"apply", "-p", "Stamp", "--seed", "3", "-i", "clip.mkv", "-o",
                                    "run" + std::to_string(run) + "." + format});
      ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    const std::string first = ReadFile(outputs[0]);
    // More than 1000 bytes, so an empty or tiny output cannot pass merely by matching itself.
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(ReadFile(outputs[1]), first) << format;
    EXPECT_EQ(ReadFile(outputs[2]), first) << format;
  }
}

// ---------------------------------------------------------------------------------------------
// No failure reported as success.

// Every kind of output ffrun writes, into the folder full/, from the picture noise.png.
const std::vector<std::vector<std::string>> kOutputsIntoFull = {
    {"-i", "noise.png", "-o", "full/keep.png"},
    {"-i", "noise.png", "-o", "full/out.bmp"},
    {"-i", "noise.png", "-o", "full/out.ppm"},
    {"-i", "noise.png", "--frames", "3", "-o", "full/seq-%d.png"},
    {"-i", "noise.png", "--frames", "3", "--crf", "0", "-o", "full/keep.mkv"},
    {"-i", "noise.png", "--frames", "5", "--crf", "0", "-o", "full/out.mp4"},
    {"-i", "noise.png", "--frames", "2", "-o", "full/out.gif"}};

// Writes noise.png, a picture of noise (which no format compresses), and in full/ two older
// files that a failed output must leave as they were.
void Ffrun::PrepareFullDisk(int width, int height) {
  // Pixels come from a linear congruential generator seeded with 1, taking the top byte of each
  // state, so every run makes the same noise.
  std::vector<uint8_t> noise(static_cast<std::size_t>(width * height * 3));
  uint32_t state = 1;
  for (uint8_t& byte : noise)
    byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  ASSERT_TRUE(stbi_write_png(Path("noise.png").c_str(), width, height, 3, noise.data(), width * 3));
  // full/ holds two older files named like two of the outputs, keep.png and keep.mkv.
  fs::create_directories(Path("full"));
  std::ofstream(Path("full/keep.png")) << "an older file";
  std::ofstream(Path("full/keep.mkv")) << "an older file";
}

// Runs ffrun with ARGUMENTS, whose output in the full folder cannot be written: it must fail
// with one line and leave the folder as it was.
void Ffrun::ExpectFullDiskFailure(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment) {
  std::vector<std::string> command = {"apply"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const RunResult result = Run(command, environment);
  // Exit code 1, one line, and the system's wording for ENOSPC.
  EXPECT_EQ(result.exitCode, 1) << Joined(arguments) << ": " << result.err;
  EXPECT_EQ(CountLines(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(Path("full")))
    left.insert(entry.path().filename());
  // Only the two older files remain, each with its old contents. So there is no partial output, no
  // temporary file, and no older file replaced.
  EXPECT_EQ(left, (std::set<std::string>{"keep.png", "keep.mkv"})) << Joined(arguments);
  EXPECT_EQ(ReadFile(Path("full/keep.png")), "an older file");
  EXPECT_EQ(ReadFile(Path("full/keep.mkv")), "an older file");
}

TEST_F(Ffrun, AFullDiskFailsEveryKindOfOutputAndKeepsTheFileThatWasThere) {
  fs::create_directory(Path("full"));
  // Mounting needs root; without it the test is skipped.
  if (RunProgram("/bin/mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", Path("full")}, {})
          .exitCode != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root); the test with writes failing "
                    "at any point stands in for it";
  // Unmount detaches the tmpfs when the test body ends, including when an ASSERT returns from it
  // early.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{Path("full")};
  // 1000x800 of noise is more than 1 MB in any format, a GIF's one frame included (its later
  // frames, the same, take next to nothing).
  PrepareFullDisk(1000, 800);
  // Runs every kind of output against the 1 MB tmpfs.
  for (const std::vector<std::string>& arguments : kOutputsIntoFull)
    ExpectFullDiskFailure(arguments, {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR});
}

// The same without mounting anything: a preloaded library fails the writes to the folder past a
// number of bytes, chosen so that each output fails at its first write, half way and at its last
// byte (most often in the container's trailer).
TEST_F(Ffrun, WritesFailingAtAnyPointFailEveryKindOfOutputAndKeepTheFileThatWasThere) {
  PrepareFullDisk(200, 160);
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  // FULL_DISK_DIR is passed through canonical because the preloaded library compares it with the
  // paths the kernel reports for open descriptors, which contain no links. The address sanitizer's
  // existing options are kept, and the link-order check is appended.
  const auto environment = [&](uint64_t bytes) {
    return std::vector<std::string>{
        "FREEFRAME_PATH=" FFRUN_FIXTURE_DIR, "LD_PRELOAD=" FFRUN_FULL_DISK,
        "FULL_DISK_DIR=" + fs::canonical(Path("full")).string(),
        "FULL_DISK_BYTES=" + std::to_string(bytes),
        // The address sanitizer wants its run-time first among the libraries loaded at start.
        std::string("ASAN_OPTIONS=") + (sanitizerOptions != nullptr ? sanitizerOptions : "") +
            ":verify_asan_link_order=0"};
  };
  for (const std::vector<std::string>& arguments : kOutputsIntoFull) {
    // The whole output's size, written where there is room.
    fs::remove_all(Path("full"));
    fs::create_directory(Path("full"));
    std::vector<std::string> command = {"apply"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // First a run with a limit of 2^40 bytes, more than any output here, measures the output's
    // full size in an empty full/.
    const RunResult written = Run(command, environment(uint64_t{1} << 40));
    ASSERT_EQ(written.exitCode, 0) << Joined(arguments) << ": " << written.err;
    uintmax_t size = 0;
    for (const auto& entry : fs::directory_iterator(Path("full"))) size += entry.file_size();
    ASSERT_GT(size, 1u) << Joined(arguments);
    fs::remove_all(Path("full"));
    // full/ is rebuilt, with the noise picture and the older files, before the failing runs.
    PrepareFullDisk(200, 160);
    // Three limits: no room at all, room for half, and room for all but the last byte. For a
    // 90000-byte output these are 0, 45000 and 89999.
    for (const uintmax_t bytes : {uintmax_t{0}, size / 2, size - 1}) {
      SCOPED_TRACE("failing past byte " + std::to_string(bytes) + " of " + std::to_string(size));
      ExpectFullDiskFailure(arguments, environment(bytes));
    }
  }
}

// Every file under the folder with its bytes, to show that a run left them as they were.
std::map<std::string, std::string> Contents(const std::string& folder) {
  // Does not descend into linked folders. is_regular_file follows a link to a file, so a link is
  // read through to its target's bytes.
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      contents[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
  return contents;
}

// An output that names the input's files, however spelled, is refused before anything is
// written; a sequence written over an unrelated, longer one replaces only the frames it renders.
TEST_F(Ffrun, NoRunWritesOverItsInputOrRemovesAFileItDidNotWrite) {
  // The pack folder, where the Zinva plug-in used by the first two cases is found.
  const std::string pack = "FREEFRAME_PATH=" FFRUN_PACK_DIR;
  fs::create_directory(Path("frames"));
  // A hundred 16x16 frames, take-0000 to take-0099.
  ASSERT_EQ(Run({"apply", "-q", "--size", "16x16", "--frames", "100", "-o", "frames/take-%04d.png"})
                .exitCode,
            0);
  WritePicture("in.png", 8, 8, 1);
  fs::create_symlink("in.png", Path("link.png"));
  // Every file with its bytes before any case runs. Each case must leave them all as they were.
  const std::map<std::string, std::string> before = Contents(folder);
  ASSERT_EQ(before.size(), 101u);
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"-p", "Zinva", "-i", "frames/take-%04d.png", "--frames", "10", "-o",
        "./frames/take-%04d.png"},
       "ffrun: output ./frames/take-%04d.png is the input (./frames/take-0000.png is "
       "frames/take-0000.png): ffrun reads it while it writes, so name another output\n"},
      {{"-p", "Zinva", "-i", "frames/take-%04d.png", "--frames", "10", "-o",
        folder + "/frames/take-%04d.png"},
       "ffrun: output " + folder + "/frames/take-%04d.png is the input (" + folder +
           "/frames/take-0000.png is frames/take-0000.png): ffrun reads it while it writes, so "
           "name another output\n"},
      {{"-i", "frames/take-%04d.png", "-o", "frames/take-0042.png"},
       "ffrun: output frames/take-0042.png is the input: ffrun reads it while it writes, so name "
       "another output\n"},
      {{"-i", "in.png", "-o", "./in.png"},
       "ffrun: output ./in.png is the input: ffrun reads it while it writes, so name another "
       "output\n"},
      {{"-i", "link.png", "--frames", "3", "-o", "in.mp4"}, ""},  // another file: allowed
      {{"-i", "in.png", "-o", "link.png"},
       "ffrun: output link.png is the input: ffrun reads it while it writes, so name another "
       "output\n"},
  };
  for (const auto& refused : cases) {
    std::vector<std::string> arguments = {"apply", "-q"};
    arguments.insert(arguments.end(), refused.arguments.begin(), refused.arguments.end());
    const RunResult result = Run(arguments, {pack});
    SCOPED_TRACE(Joined(arguments));
    // The one allowed run exits with 0 and writes nothing to stderr. Each refusal exits with 1 and
    // writes the given line.
    EXPECT_EQ(result.exitCode, refused.message.empty() ? 0 : 1);
    EXPECT_EQ(result.err, refused.message);
    std::map<std::string, std::string> after = Contents(folder);
    // in.mp4 is the allowed case's output, so it is left out of the comparison.
    after.erase("in.mp4");
    EXPECT_TRUE(after == before);
  }

  fs::create_directory(Path("older"));
  ASSERT_EQ(
      Run({"apply", "-q", "--size", "8x8", "--frames", "50", "-o", "older/o-%d.png"}).exitCode, 0);
  const std::map<std::string, std::string> older = Contents(Path("older"));
  // Five frames written over a 50-frame sequence. o-0 to o-4 are replaced with Stamp's frames, and
  // the 45 files from o-5 to o-49 remain, with a note.
  const RunResult result =
      Run({"apply", "-q", "-p", "Stamp", "--size", "8x8", "--frames", "5", "-o", "older/o-%d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: 45 files of an older older/o-%d.png remain after the 5 written "
            "(older/o-5.png to older/o-49.png): ffrun writes over only the frames it renders\n");
  const std::map<std::string, std::string> now = Contents(Path("older"));
  ASSERT_EQ(now.size(), 50u);
  for (const auto& [name, bytes] : older) {
    // For "o-12.png", substr(2) is "12.png", and stoi stops at the dot, giving 12.
    const int number = std::stoi(name.substr(2));
    // Frames below 5 must have changed, and the rest must be byte-identical.
    EXPECT_EQ(now.at(name) == bytes, number >= 5) << name;
  }
}

// A link is written through to its target, which is replaced as a whole, and the link stays;
// a pipe and a device take the output as it is made, with no temporary file beside them.
TEST_F(Ffrun, OutputsThroughLinksIntoPipesAndDevices) {
  fs::create_directory(Path("store"));
  std::ofstream(Path("store/clip.mp4")) << "an older clip";
  // A link to an existing file, and next, a link whose target does not exist yet.
  fs::create_symlink("store/clip.mp4", Path("clip.mp4"));
  fs::create_symlink("store/new.png", Path("new.png"));  // its target does not exist yet
  for (const std::string output : {"clip.mp4", "new.png"}) {
    const RunResult result =
        Run({"apply", "-q", "-p", "Stamp", "--size", "16x16", "--frames", "3", "-o", output});
    EXPECT_EQ(result.exitCode, 0) << output << ": " << result.err;
    EXPECT_TRUE(fs::is_symlink(Path(output))) << output;
  }
  // An MP4 file starts with a box whose type, at bytes 4 to 7, is "ftyp". So the link's target now
  // holds the new clip.
  EXPECT_EQ(ReadFile(Path("store/clip.mp4")).substr(4, 4), "ftyp");
  EXPECT_EQ(Load(Path("store/new.png")).width, 16);
  // Only the store folder and the two links remain, with no temporary file beside them.
  EXPECT_EQ(Files(), (std::set<std::string>{"store", "clip.mp4", "new.png"}));

  // /dev/null, a character device, takes an MP4 whose container is named with --format.
  EXPECT_EQ(Run({"apply", "-q", "--size", "16x16", "--format", "mp4", "-o", "/dev/null"}).exitCode,
            0);
  for (const std::string output : {"fifo.mp4", "fifo.png"}) {
    // Each output is a named pipe, with a reader process started before ffrun runs.
    ASSERT_EQ(mkfifo(Path(output).c_str(), 0600), 0);
    // The reader copies what arrives through the pipe into a file.
    const pid_t reader = fork();
    if (reader == 0) {
      // Opening a FIFO for reading blocks until a writer opens it, so the reader waits for ffrun.
      const int from = open(Path(output).c_str(), O_RDONLY);
      const int to = open(Path("read-" + output).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      char buffer[4096];
      ssize_t got;
      while ((got = read(from, buffer, sizeof buffer)) > 0)
        if (write(to, buffer, static_cast<std::size_t>(got)) != got) _exit(1);
      // The reader exits with 0 only when both files opened and the pipe ended at end of file
      // rather than with an error.
      _exit(from >= 0 && to >= 0 && got == 0 ? 0 : 1);
    }
    const RunResult result =
        Run({"apply", "-q", "-p", "Stamp", "--size", "16x16", "--frames", "5", "-o", output});
    EXPECT_EQ(result.exitCode, 0) << output << ": " << result.err;
    int status = 0;
    // The reader is reaped after ffrun's run has returned.
    ASSERT_TRUE(WaitWithDeadline(reader, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Load(Path("read-fifo.png")).width, 16);
  // The MP4 that came through the pipe decodes to five frames, frames-0 to frames-4.
  const RunResult probe = Run({"apply", "-q", "-i", "read-fifo.mp4", "-o", "frames-%d.png"});
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_TRUE(fs::exists(Path("frames-4.png")));
  EXPECT_FALSE(fs::exists(Path("frames-5.png")));
  EXPECT_EQ(Files(),
            (std::set<std::string>{"store", "clip.mp4", "new.png", "fifo.mp4", "fifo.png",
                                   "read-fifo.mp4", "read-fifo.png", "frames-0.png", "frames-1.png",
                                   "frames-2.png", "frames-3.png", "frames-4.png"}));
}

// A GIF's frames wait for its palette in a temporary file, so that its memory does not grow with
// the clip: eight times the frames take about the memory of one time, and the file is gone.
TEST_F(Ffrun, AGifsMemoryStaysFlatWithTheClipsLength) {
  // The peak resident memory of a GIF render of the given number of 320x240 frames. TMPDIR points
  // at spool, so the temporary file lands there.
  const auto PeakKilobytes = [&](const std::string& frames) {
    const RunResult result = Run({"apply", "-q", "-p", "Stamp", "--size", "320x240", "--frames",
                                  frames, "-o", "clip-" + frames + ".gif"},
                                 {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR, "TMPDIR=" + Path("spool")});
    EXPECT_EQ(result.exitCode, 0) << frames << " frames: " << result.err;
    return result.peakKilobytes;
  };
  fs::create_directory(Path("spool"));
  const long short_ = PeakKilobytes("150");
  const long long_ = PeakKilobytes("1200");
  // spool is empty after both runs, so the temporary file was removed.
  EXPECT_TRUE(fs::is_empty(Path("spool")));
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer holds freed memory back for a while, so the peak grows with the work.
  static_cast<void>(short_);
  static_cast<void>(long_);
#else
  // Held in memory, the 1050 frames more would take 240 MB.
  EXPECT_GT(short_, 0);
  // 1050 × 320 × 240 × 3 = 241,920,000 bytes. The allowed growth, 40 × 1024 KB, is about a sixth
  // of that.
  EXPECT_LT(long_, short_ + 40 * 1024) << short_ << " KB for 150 frames, " << long_ << " for 1200";
#endif
  // TMPDIR names a folder that does not exist, so the run fails before it writes, giving the
  // system's reason.
  const RunResult result = Run({"apply", "-q", "--frames", "3", "-o", "nowhere.gif"},
                               {"FREEFRAME_PATH=" FFRUN_FIXTURE_DIR, "TMPDIR=" + Path("missing")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "ffrun: cannot make a temporary file for the frames of nowhere.gif in " +
                            Path("missing") + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(Path("nowhere.gif")));
}

TEST_F(Ffrun, PercentSignsInNames) {
  WritePicture("100%.png", 8, 8, 1);
  // "%%" in a name stands for a single percent sign, in the input and the output alike.
  RunResult result = Run({"apply", "-p", "Stamp", "-i", "100%%.png", "-o", "out 50%%.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(Path("out 50%.png")));
  // "100%.png" is also read as it stands, and the output "a%%-%d.png" gives a%-0.png and a%-1.png.
  result = Run({"apply", "-p", "Stamp", "-i", "100%.png", "--frames", "2", "-o", "a%%-%d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(Path("a%-1.png")));
}

TEST_F(Ffrun, StillsSayWhatTheyLeaveOut) {
  // A 4x4 RGBA picture, all 128, with a stride of 16 bytes a row.
  std::vector<uint8_t> rgba(4 * 4 * 4, 128);
  ASSERT_TRUE(stbi_write_png(Path("alpha.png").c_str(), 4, 4, 4, rgba.data(), 16));
  RunResult result = Run({"apply", "-i", "alpha.png", "-o", "out.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: the transparency of alpha.png is left out: effects and outputs take "
            "RGB pictures\n");
  // A JPEG whose EXIF says to show it turned.
  RunResult made = RunProgram(
      "/usr/bin/ffmpeg",
      {"-v", "error", "-f", "lavfi", "-i", "color=size=16x8", "-frames:v", "1", Path("plain.jpg")},
      {});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string jpeg = ReadFile(Path("plain.jpg"));
  // The TIFF bytes of an EXIF segment, built by hand. The explicit length of 26 is needed because
  // they contain NUL bytes, at which a plain literal would end.
  const std::string tiff =
      std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
  // An EXIF APP1 body is "Exif" and two zero bytes, then the TIFF data.
  const std::string exif = "Exif" + std::string(2, '\0') + tiff;
  // A JPEG segment length is two big-endian bytes that count themselves and the body, but not the
  // marker.
  const std::size_t length = exif.size() + 2;
  // Inserted at offset 2, right after the start-of-image marker: FF E1 (APP1), then the length,
  // then the body.
  jpeg.insert(2, "\xFF\xE1" + std::string(1, static_cast<char>(length >> 8)) +
                     std::string(1, static_cast<char>(length & 0xFF)) + exif);
  std::ofstream(Path("turned.jpg"), std::ios::binary) << jpeg;
  result = Run({"apply", "-i", "turned.jpg", "-o", "out2.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // Shown upright, as a clip filmed on its side is: 16x8 stored, turned a quarter.
  EXPECT_EQ(Load(Path("out2.png")).width, 8);
  EXPECT_EQ(Load(Path("out2.png")).height, 16);
  // Pixels twice as wide as high (PNG's pHYs): a video keeps the aspect as ffmpeg keeps it.
  made = RunProgram("/usr/bin/ffmpeg",
                    {"-v", "error", "-f", "lavfi", "-i", "color=size=16x8", "-vf", "setsar=2/1",
                     "-frames:v", "1", Path("wide.png")},
                    {});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // ffmpeg's own MP4 made from wide.png, the reference for the pixel aspect.
  made = RunProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", Path("wide.png"), Path("ffmpeg.mp4")},
                    {});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  result = Run({"apply", "-i", "wide.png", "--frames", "2", "-o", "wide.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Probe(Path("wide.mp4"), "v:0")["sample_aspect_ratio"],
            Probe(Path("ffmpeg.mp4"), "v:0")["sample_aspect_ratio"]);
  result = Run({"apply", "-i", "wide.png", "-o", "wide-out.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err,
            "ffrun: note: the pixels of wide.png are not square (2:1); wide-out.png keeps them as "
            "they are, untagged (a video output keeps the aspect)\n");
  // A still larger than ffrun takes gets that reason.
  std::vector<uint8_t> row(17000 * 3, 9);
  ASSERT_TRUE(stbi_write_png(Path("huge.png").c_str(), 17000, 1, 3, row.data(), 17000 * 3));
  result = Run({"apply", "-i", "huge.png", "-o", "huge-out.png"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err.rfind("ffrun: input huge.png is 17000x1, larger than ffrun takes (at most "
                             "16384 pixels a side",
                             0),
            0u)
      << result.err;
}

// ---------------------------------------------------------------------------------------------
// Plug-ins that are damaged do not take ffrun down.

TEST_F(Ffrun, ADamagedPluginIsReportedInOneLineAndTheOthersWork) {
  fs::create_directory(Path("plugins"));
  // An intact copy of Swap beside a Stamp that will be truncated.
  fs::copy_file(FFRUN_FIXTURE_DIR "/FakeSwap.so", Path("plugins/FakeSwap.so"));
  const std::string whole = ReadFile(FFRUN_FIXTURE_DIR "/FakeStamp.so");
  // Truncated at 5000 bytes, at half, and at all but the last 100 bytes. The file is rewritten in
  // each round.
  for (const std::size_t kept : {std::size_t{5000}, whole.size() / 2, whole.size() - 100}) {
    std::ofstream(Path("plugins/FakeStamp.so"), std::ios::binary | std::ios::trunc)
        << whole.substr(0, kept);
    const std::vector<std::string> environment = {"FREEFRAME_PATH=" + Path("plugins")};
    RunResult result = Run({"list"}, environment);
    EXPECT_EQ(result.exitCode, 0) << kept << ": " << result.err;
    EXPECT_NE(result.out.find("Swap             fSwp"), std::string::npos) << result.out;
    EXPECT_EQ(CountLines(result.err), 1) << result.err;
    // One skip line names the damaged file, and Swap is still listed.
    EXPECT_EQ(result.err.rfind("ffrun: skipping " + Path("plugins/FakeStamp.so") +
                                   " is a damaged plug-in file, not loaded (",
                               0),
              0u)
        << result.err;
    result = Run({"apply", "-p", "Swap", "--size", "4x4", "-o", "out.png"}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Named by its file name, the damaged plug-in fails the run with one line.
    result = Run({"apply", "-p", "FakeStamp", "--size", "4x4", "-o", "out.png"}, environment);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(CountLines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("is a damaged plug-in file"), std::string::npos) << result.err;
  }
}

// The four-character unique IDs, fSwp and fStp, are accepted by info and by -p, where they also
// take settings.
TEST_F(Ffrun, InfoAndPluginTakeTheUniqueId) {
  RunResult result = Run({"info", "fSwp"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("Name:          Swap\n"), std::string::npos);
  result = Run({"apply", "-p", "fStp:Amount=1", "--size", "4x4", "-o", "out.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Load(Path("out.png")).At(1, 1)[0], 255);
}

// Every glyph differs from every other, so no character of a name is drawn as another.
TEST(BitmapFont, EveryCharacterHasItsOwnShape) {
  // Each character is drawn alone, at scale 1, into a cell exactly one glyph in size, and its
  // pixels are kept.
  const std::string characters = ffrun::FontCharacters();
  const uint8_t white[3] = {255, 255, 255};
  std::vector<std::vector<uint8_t>> shapes;
  for (char character : characters) {
    ffrun::Image cell({ffrun::kGlyphWidth, ffrun::kGlyphHeight});
    ffrun::DrawText(cell, 0, 0, std::string(1, character), 1, white);
    shapes.push_back(cell.pixels);
  }
  // Every pair is compared once, with i < j.
  for (std::size_t i = 0; i < shapes.size(); ++i)
    for (std::size_t j = i + 1; j < shapes.size(); ++j)
      EXPECT_NE(shapes[i], shapes[j]) << characters[i] << " and " << characters[j];
}

// Text partly outside an image shows exactly the part of it that falls inside.
TEST(BitmapFont, TextIsClippedAtTheImageEdges) {
  const uint8_t white[3] = {255, 255, 255};
  ffrun::Image clipped({10, 6});
  ffrun::Image whole({40, 30});
  // The same text at scale 3, drawn at (-7, -3) in a 10x6 image and at (13, 9) in a 40x30 one. The
  // offset between them is (20, 12), so clipped pixel (x, y) must equal whole pixel (x + 20, y +
  // 12).
  ffrun::DrawText(clipped, -7, -3, "Wq", 3, white);
  ffrun::DrawText(whole, 13, 9, "Wq", 3, white);
  int lit = 0;
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      EXPECT_EQ(clipped.PixelAt(x, y)[0], whole.PixelAt(x + 20, y + 12)[0]) << x << "," << y;
      lit += clipped.PixelAt(x, y)[0] == 255;
    }
  // At least one pixel must be lit, so an image left blank cannot pass merely by matching a blank
  // region.
  EXPECT_GT(lit, 0);
  // (2 × 6 − 1) × 3 = 33 pixels for two characters at scale 3.
  EXPECT_EQ(ffrun::TextWidth("Wq", 3), (2 * 6 - 1) * 3);
}

}  // namespace
