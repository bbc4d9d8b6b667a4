// ffrun: a command-line FreeFrame 1.0 host that runs effect plug-ins on pictures and video.
#include <dirent.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Demo.h"
#include "Failure.h"
#include "Plugin.h"
#include "Render.h"
#include "Spelling.h"

namespace ffrun {
namespace {

// Space-separated Name=default pairs, or "(no parameters)" when the plug-in has none.
std::string ParametersText(const PluginLibrary& library) {
  std::string text;
  for (const ParameterInfo& parameter : library.Parameters())
    text += (text.empty() ? "" : " ") + parameter.name + "=" + FormatValue(parameter.defaultValue);
  return text.empty() ? "(no parameters)" : text;
}

// Each named folder must open, so a mistyped folder fails instead of finding nothing. With no
// folders, the default search folders are used.
int RunList(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) throw Failure("cannot open folder " + folder);
    closedir(directory);
  }
  const std::vector<std::string> searched = folders.empty() ? PluginSearchFolders() : folders;
  int found = 0;
  for (const std::string& path : LibraryFilesIn(searched)) {
    try {
      // A library that fails to load is reported and skipped, and the listing goes on.
      const std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(path);
      std::printf("%-16s %-4s  %s  %s  [%s]\n", library->Name().c_str(),
                  library->UniqueId().c_str(), library->Description().c_str(),
                  ParametersText(*library).c_str(), library->FileName().c_str());
      ++found;
    } catch (const Failure& failure) {
      std::fprintf(stderr, "ffrun: skipping %s\n", failure.what());
    }
  }
  // The command fails only when no library at all loaded; the searched folders are joined with
  // ':'.
  if (found == 0) {
    std::string names;
    for (const std::string& folder : searched) names += (names.empty() ? "" : ":") + folder;
    throw Failure("no FreeFrame plug-ins found in " + names);
  }
  return 0;
}

int RunInfo(const std::string& plugin) {
  const std::unique_ptr<PluginLibrary> library = FindPlugin(plugin);
  const Capabilities caps = library->QueryCapabilities();
  std::printf("File:          %s\n", library->Path().c_str());
  std::printf("Name:          %s\n", library->Name().c_str());
  std::printf("Unique ID:     %s\n", library->UniqueId().c_str());
  std::printf("API version:   %u.%u\n", library->ApiMajor(), library->ApiMinor());
  std::printf("Plugin type:   %u (%s)\n", library->PluginType(),
              library->PluginType() == ff::FF_EFFECT ? "effect" : "source");
  // Version, description and about text are printed only when the library reports extended info.
  if (library->HasExtendedInfo()) {
    std::printf("Version:       %u.%u\n", library->VersionMajor(), library->VersionMinor());
    std::printf("Description:   %s\n", library->Description().c_str());
    std::printf("About:         %s\n", library->About().c_str());
  }
  std::printf(
      "Capabilities:  16-bit %u, 24-bit %u, 32-bit %u, processFrameCopy %u, "
      "input frames %u to %u, copy or in place %u\n",
      caps.video16, caps.video24, caps.video32, caps.frameCopy, caps.minimumInputs,
      caps.maximumInputs, caps.copyOrInPlace);
  // The display texts come from a working instance, which holds the defaults.
  const PluginInstance instance(*library, 640, 360);
  std::printf("Parameters:    %zu\n", library->Parameters().size());
  for (const ParameterInfo& parameter : library->Parameters()) {
    // Types other than standard and text are printed by number as "unknown".
    const char* type = parameter.type == ff::FF_TYPE_STANDARD ? "standard"
                       : parameter.type == ff::FF_TYPE_TEXT   ? "text"
                                                              : "unknown";
    std::printf("  %-3u %-16s type %u (%s)  default %s  display \"%s\"\n", parameter.index,
                parameter.name.c_str(), parameter.type, type,
                FormatValue(parameter.defaultValue).c_str(),
                instance.Display(parameter.index).c_str());
  }
  return 0;
}

void AddQuiet(CLI::App& command, bool& quiet) {
  command.add_flag("-q,--quiet", quiet, "No progress line");
}

// CLI11 would take an unknown first word for a stray argument and only ask for a command.
void RequireKnownCommand(const CLI::App& app, int argc, char** argv) {
  // With no words, or an option first, there is no command word to check, and CLI11 handles it.
  if (argc < 2 || argv[1][0] == '-') return;
  std::string names;
  std::vector<std::string> known;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (command->get_name() == argv[1]) return;
    names += (names.empty() ? "" : ", ") + command->get_name();
    known.push_back(command->get_name());
  }
  // The suggestion allows one edit per three letters of the typed word, and the message always
  // lists every command.
  const std::optional<std::string> meant = ClosestName(argv[1], known);
  throw UsageError(std::string("unknown command ") + argv[1] + " (" +
                   (meant ? "did you mean " + *meant + "? " : "") + "the commands: " + names + ")");
}

// Ten digits at most keeps stoull from overflowing before the range check against 4294967295.
unsigned ParseSeed(const std::string& text) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(text) > 0xFFFFFFFFull)
    throw UsageError("--seed must be a whole number from 0 to 4294967295, not " + text);
  return static_cast<unsigned>(std::stoul(text));
}

// Length is checked first, so "063" and "100" are refused without conversion; "64" passes the
// length check and is refused as above 63.
int ParseCrf(const std::string& text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--crf must be a whole number from 0 (lossless) to 63, not " + text);
  const int crf = std::stoi(text);
  if (crf > 63)
    throw UsageError("--crf must be a whole number from 0 (lossless) to 63, not " + text);
  return crf;
}

// --format as an extension (mkv, .png) or as ffmpeg names its muxer (matroska); empty when the
// output's name says it, as for ffmpeg's image2.
std::string FormatOf(std::string text, const std::string& output) {
  // A leading dot is dropped and letters lowered, so ".MKV" becomes "mkv".
  if (!text.empty() && text[0] == '.') text.erase(0, 1);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (text == "matroska") return "mkv";
  if (text == "ipod") return "m4v";
  // An empty format lets the output's name decide. Standard output has no name, so it is refused
  // there.
  if (text == "image2" || text == "image2pipe") {
    if (output == "-")
      throw UsageError("--format " + text +
                       " takes the kind of picture from the output's name: for standard output "
                       "give png, jpg, bmp, tga or ppm");
    return "";
  }
  return text;
}

// The arguments no option took, in the order given, with the option most like the first unknown
// one.
std::string StrayArgumentsMessage(const CLI::App& app) {
  // Strays from the top level and from each subcommand are combined, and the candidate names are
  // the long options of every subcommand.
  std::vector<std::string> stray = app.remaining();
  std::vector<std::string> options;
  for (const CLI::App* command : app.get_subcommands()) {
    for (const std::string& argument : command->remaining()) stray.push_back(argument);
    for (const CLI::Option* option : command->get_options())
      for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
  }
  std::string message = "unknown option or stray argument:";
  for (const std::string& argument : stray)
    message += " " + (argument.find(' ') == std::string::npos ? argument : "'" + argument + "'");
  // Only the first stray word starting with "--" is matched, with any "=value" cut off: "--fram=9"
  // is matched as "--fram" and can suggest "--frames".
  for (const std::string& argument : stray)
    if (argument.rfind("--", 0) == 0)
      return message + DidYouMean(argument.substr(0, argument.find('=')), options);
  return message;
}

// The command-line parser's own phrases ("At Most 1 required", "Could not convert") in the
// words of ffrun's other messages.
std::string ParserMessage(const CLI::App& app, const CLI::ParseError& error) {
  // CLI11 messages begin with the option's name before ": "; without that, the option is empty and
  // its rewordings are skipped.
  std::string text = error.what();
  const std::size_t colon = text.find(": ");
  const std::string option = colon == std::string::npos ? "" : text.substr(0, colon);
  if (error.get_name() == "ArgumentMismatch" && !option.empty()) {
    if (text.find("At Most") != std::string::npos || text.find("at most") != std::string::npos)
      return option + " is given more than once";
    return option + " needs a value";
  }
  if (error.get_name() == "ConversionError")
    return "a value is not of the kind its option takes: " + text;
  if (error.get_name() == "RequiredError" && text.find("subcommand") != std::string::npos)
    return "name a command: list, info, apply or demo";
  // Extra words left over by the parse are reported as strays, with a suggestion.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) return StrayArgumentsMessage(app);
  return text;
}

int Main(int argc, char** argv) {
  CLI::App app("ffrun: runs FreeFrame 1.0 effect plug-ins on pictures and video", "ffrun");
  // Exactly one command must be named.
  app.require_subcommand(1);
  app.set_version_flag("--version", "ffrun " GLITCH_PACK_VERSION);
  app.footer(
      "Examples:\n  ffrun list\n  ffrun apply -p Glimbrook:Value=0.4 -i in.png -o out.png\n"
      "  ffrun demo -o gallery\nPlug-ins are searched in the folders of FREEFRAME_PATH, else in "
      "the build's plug-in folder (ffrun of the build tree) or PREFIX/lib/freeframe (ffrun "
      "installed in PREFIX/bin). Run 'ffrun COMMAND --help' for more.");

  std::vector<std::string> listFolders;
  CLI::App* list = app.add_subcommand("list",
                                      "One line per plug-in found: name, unique ID, "
                                      "description, parameters as Name=default");
  list->add_option("DIR", listFolders, "Folders to search instead of the default ones")
      ->type_name("");
  list->footer("Example:\n  ffrun list build/freeframe");

  std::string infoPlugin;
  CLI::App* info = app.add_subcommand(
      "info", "Every identity field, the capabilities and each parameter of one plug-in");
  info->add_option("PLUGIN", infoPlugin,
                   "A path to a plug-in, its file name, its reported name or its four-character "
                   "unique ID")
      ->type_name("")
      ->required();
  info->footer("Example:\n  ffrun info Glimbrook");

  // Values taken as text are parsed only after the command line is read, so their errors use
  // ffrun's own wording and exit code.
  ApplyOptions apply;
  std::vector<std::string> stepTexts, changeTexts;
  std::string sizeText;
  std::string framesText, demoFramesText;
  std::string fpsText, seedText, crfText, formatText, startNumberText;
  std::vector<std::string> encoderOptionTexts;
  CLI::App* applyCommand =
      app.add_subcommand("apply", "Renders a still, the test card or a video through a chain");
  applyCommand
      ->add_option("-p,--plugin", stepTexts,
                   "PLUGIN[:Name=value,...]; repeat for a chain, applied in order; without "
                   "any, frames pass unchanged")
      ->type_name("PLUGIN")
      ->allow_extra_args(false);
  applyCommand
      ->add_option("-i,--input", apply.input,
                   "PNG, JPEG, PPM, BMP, TGA, a numbered sequence of them "
                   "(in-%04d.png; %% for a percent sign), any video ffmpeg reads, or - "
                   "for standard input; the test card when left out")
      ->type_name("INPUT");
  applyCommand
      ->add_option("-o,--output", apply.output,
                   "A still (.png .jpg .bmp .tga .ppm, keeps the last frame), a numbered "
                   "sequence (out-%04d.png) or a video (.mp4 .m4v .mov .mkv .webm .gif); - for "
                   "standard output, with --format")
      ->type_name("OUTPUT")
      ->required();
  // The option pointers are kept so that later code can test whether each option was given at all.
  CLI::Option* formatOption =
      applyCommand
          ->add_option("--format", formatText,
                       "The output's format when its name does not say: mkv, mp4, png...")
          ->type_name("NAME");
  CLI::Option* codecOption =
      applyCommand
          ->add_option(
              "--codec", apply.encoder.codec,
              "Video encoder (default libx264; libvpx-vp9 for .webm; ffv1 with --crf 0 in .mkv)")
          ->type_name("NAME");
  CLI::Option* crfOption =
      applyCommand
          ->add_option("--crf", crfText,
                       "Quality of the encoder, lower is better (libx264: 0 to 51, default 23; 0 "
                       "is lossless)")
          ->type_name("N");
  applyCommand
      ->add_option("--preset", apply.encoder.preset,
                   "Encoder speed preset (libx264: ultrafast ... medium ... veryslow)")
      ->type_name("NAME");
  applyCommand
      ->add_option("--encoder-option", encoderOptionTexts,
                   "KEY=VALUE handed to the encoder as ffmpeg's -KEY VALUE (repeat for more)")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  CLI::Option* framesOption =
      applyCommand
          ->add_option(
              "--frames", framesText,
              "Frames to render, a positive whole number (from a still: default 1 for a still "
              "output, else 60)")
          ->type_name("N");
  CLI::Option* startNumberOption =
      applyCommand
          ->add_option(
              "--start-number", startNumberText,
              "First number of a numbered input sequence (default the first of 0 to 4 that exists)")
          ->type_name("N");
  CLI::Option* sizeOption =
      applyCommand->add_option("--size", sizeText, "Frame size WxH (the test card: 640x360)")
          ->type_name("WxH");
  CLI::Option* fpsOption = applyCommand
                               ->add_option("--fps", fpsText,
                                            "Frame rate of a video output, exact (25, 30000/1001); "
                                            "of a video input it changes the "
                                            "speed (a rate equal to the input's changes nothing)")
                               ->type_name("RATE");
  CLI::Option* seedOption =
      applyCommand->add_option("--seed", seedText, "srand(S) before anything, to repeat a render")
          ->type_name("S");
  applyCommand
      ->add_option("--set", changeTexts,
                   "FRAME:[STEP:]Name=value,... changes parameters from frame FRAME on "
                   "(frames count from 0; STEP is a chain position or plug-in name, default 1)")
      ->type_name("FRAME:Name=value")
      ->allow_extra_args(false);
  applyCommand->add_flag("--allow-any-value", apply.allowAnyValue,
                         "Send values outside 0.0 to 1.0 as given");
  AddQuiet(*applyCommand, apply.quiet);
  applyCommand->footer(
      "Examples:\n  ffrun apply -p Dwero:Amount=0.3 -p Zinva -i clip.mp4 -o glitched.mp4\n"
      "  ffrun apply -p Glimbrook -o card.png\n"
      "  ffrun apply -p Dwero -o perf.gif --frames 90 --seed 7 --set 30:Amount=0.8");

  DemoOptions demo;
  std::string demoSizeText;
  CLI::App* demoCommand = app.add_subcommand(
      "demo", "Test card through every plug-in of the pack: a GIF each and gallery.png");
  demoCommand->add_option("-o,--output", demo.folder, "Folder for the clips and gallery.png")
      ->type_name("OUTPUT")
      ->capture_default_str();
  CLI::Option* demoSizeOption =
      demoCommand->add_option("--size", demoSizeText, "Frame size WxH (default 320x180)")
          ->type_name("WxH");
  CLI::Option* demoFramesOption =
      demoCommand->add_option("--frames", demoFramesText, "Frames per setting (default 24)")
          ->type_name("N");
  std::string demoSeedText;
  CLI::Option* demoSeedOption =
      demoCommand
          ->add_option("--seed", demoSeedText,
                       "srand(S) before each plug-in (default " + std::to_string(demo.seed) + ")")
          ->type_name("S");
  AddQuiet(*demoCommand, demo.quiet);
  demoCommand->footer("Example:\n  ffrun demo -o ffrun-demo");

  try {
    // Runs before the parse, so an unknown first word gets a command suggestion instead of CLI11's
    // stray-argument message.
    RequireKnownCommand(app, argc, argv);
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help and --version end the parse too, with exit code 0.
    if (error.get_exit_code() == 0) return app.exit(error);
    std::fprintf(stderr, "ffrun: %s (see ffrun --help)\n", ParserMessage(app, error).c_str());
    // Usage errors exit with 2; failures of the work exit with 1.
    return 2;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "ffrun: %s (see ffrun --help)\n", error.what());
    return 2;
  }

  InstallInterruptHandlers();
  try {
    if (*list) return RunList(listFolders);
    if (*info) return RunInfo(infoPlugin);
    if (*applyCommand) {
      // Step and --set texts are parsed here, so malformed ones are usage errors before any
      // rendering.
      for (const std::string& text : stepTexts) apply.steps.push_back(ParseStepRequest(text));
      for (const std::string& text : changeTexts)
        apply.changes.push_back(ParseScheduledChange(text));
      if (*framesOption) apply.frames = ParseFrameCount(framesText);
      if (*startNumberOption) apply.startNumber = ParseStartNumber(startNumberText);
      if (*sizeOption) apply.size = ParseSize(sizeText);
      if (*fpsOption) apply.fps = ParseRate(fpsText, "--fps");
      if (*seedOption) apply.seed = ParseSeed(seedText);
      if (*crfOption) apply.encoder.crf = ParseCrf(crfText);
      // FormatOf needs the output name, which the parse has already filled in.
      if (*formatOption) apply.format = FormatOf(formatText, apply.output);
      // Refuses an explicitly empty codec name.
      if (*codecOption && apply.encoder.codec.empty()) throw UsageError("--codec needs a name");
      for (const std::string& text : encoderOptionTexts) {
        // The text is split at the first '=', so "x264-params=a=b" gives the key "x264-params" and
        // the value "a=b". An empty key is refused, while an empty value is accepted.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0)
          throw UsageError("--encoder-option " + text +
                           " is not KEY=VALUE (for example "
                           "tune=film)");
        apply.encoder.options.emplace_back(text.substr(0, equals), text.substr(equals + 1));
      }
      RunApply(apply);
      return 0;
    }
    // Exactly one command is required and the other three have returned, so this is demo.
    if (*demoSizeOption) demo.size = ParseSize(demoSizeText);
    if (*demoFramesOption) demo.framesPerSetting = ParseFrameCount(demoFramesText);
    if (*demoSeedOption) demo.seed = ParseSeed(demoSeedText);
    RunDemo(demo);
    return 0;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "ffrun: %s (see ffrun --help)\n", error.what());
    return 2;
  } catch (const Failure& failure) {
    // An interrupt ends the work wherever it is; whatever failed with it is no news.
    if (Interrupted()) {
      std::fprintf(stderr, "ffrun: interrupted; the output was not written\n");
      // 130 is the exit status shells give to a program ended by Ctrl-C.
      return 130;
    }
    std::fprintf(stderr, "ffrun: %s\n", failure.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ffrun: out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ffrun: internal error: %s\n", error.what());
  }
  // Every failure of the work other than usage ends with 1.
  return 1;
}

}  // namespace
}  // namespace ffrun

int main(int argc, char** argv) {
  // Main answers every failure of the work itself; this catches what escapes before its own
  // handlers, such as setting up the command line without memory, instead of aborting.
  try {
    return ffrun::Main(argc, argv);
  } catch (...) {
    std::fputs("ffrun: internal error\n", stderr);
    return 1;
  }
}
