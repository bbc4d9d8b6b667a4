/*
 * Runs the apply command. RunApply resolves the output and input names, seeds rand and checks the
 * output, then opens a FrameSource and builds an EffectChain at the source's size. It resolves
 * every scheduled --set change against that chain and opens a FrameSink with the settings
 * KeptOfInput derives. RunPipeline then calls back once per frame: first the changes scheduled for
 * that frame number, then the chain's processing. Notes gathered along the way go into one vector
 * and are printed only after the sink has finished, so a run that throws prints none of them.
 */
#include "Render.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "Failure.h"
#include "Inputs.h"
#include "MediaInput.h"
#include "Pipeline.h"
#include "Progress.h"
#include "SequencePattern.h"
#include "Text.h"

namespace ffrun {
namespace {

// What a video output keeps of the input, and a note for each thing it cannot keep.
VideoSettings KeptOfInput(const ApplyOptions& options, const std::string& output,
                          const std::string& outputFormat, const FrameSource& source,
                          std::vector<std::string>& notes) {
  const auto Note = [&](const std::string& text) { notes.push_back(text); };
  VideoSettings settings;
  settings.encoder = options.encoder;
  settings.format = outputFormat;
  // These come from the source first; a given --fps then replaces the frame rate.
  settings.frameRate = source.frameRate;
  settings.sampleAspect = source.sampleAspect;
  const bool video = IsVideoFormat(outputFormat);
  const bool sequence = SequencePattern::IsPattern(output);
  // Only a given rate that differs counts as a change of speed: for a 25 fps input, --fps 25
  // leaves this false, so the input clock and its other streams are kept.
  const bool speedChanged = options.fps && *options.fps != source.frameRate;
  if (options.fps) settings.frameRate = *options.fps;
  MediaInput* media = source.media;
  if (media != nullptr) settings.inputPixels = media->PixelFormat();
  if (video) {
    // EncodedSize may differ from the source size, and the note is made only then: a 641x360
    // source whose 4:2:0 encoding gives 642x360 gets it.
    const Size encoded =
        EncodedSize(outputFormat, source.size, options.encoder, settings.inputPixels);
    if (encoded.width != source.size.width || encoded.height != source.size.height)
      Note(output + " is " + SizeText(encoded) + ", not " + SizeText(source.size) +
           ": 4:2:0 video needs even sides, so the last column or row is repeated (.webm, .gif "
           "and stills keep any size)");
  }
  // Colour, field order, time base and other streams come only from a media input, so without one
  // the settings end here.
  if (media == nullptr) return settings;
  // The effects' 8 bits are then the only loss: the output keeps the input's depth where its
  // encoder takes it, as ffmpeg keeps it.
  const int depth = PixelDepth(settings.inputPixels);
  // For video, the second clause depends on whether the encoder's pixel format keeps the input's
  // depth or drops below it.
  if (depth > 8) {
    std::string note = options.input + " has " + std::to_string(depth) +
                       "-bit pictures, and the effects work on 8-bit RGB";
    if (video) {
      const std::string written =
          EncodedPixels(outputFormat, options.encoder, settings.inputPixels);
      note += "; " + output + " is written as " + written +
              (PixelDepth(written) < depth
                   ? " (its encoder takes no " + std::to_string(depth) + "-bit pixels)"
                   : " as the input");
    }
    Note(note);
  }
  settings.colour = media->Colour();
  settings.fieldOrder = media->FieldOrder();
  // Field orders after progressive (1) name which field comes first.
  if (video && settings.fieldOrder > 1)
    Note(options.input + " is interlaced: " + output +
         " keeps its field order, and the effects treat each frame as one whole picture");
  // With unchanged speed, the output is timed by the input's own clock and time base.
  if (!speedChanged) {
    settings.inputClock = true;
    settings.timeBase = media->TimeBase();
  }
  // Other streams are handed on only when the speed is unchanged. Otherwise they are left out,
  // with a note only when there were any. A sequence output notes lost audio only.
  if (video && !speedChanged) {
    settings.others = media;
  } else if (video && media->OtherStreams() > 0) {
    Note("--fps changes the speed of " + options.input + ", so its " +
         (media->HasAudio() ? "audio is" : "other streams are") + " left out");
  } else if (sequence && media->HasAudio()) {
    Note(output + " holds no sound: the audio of " + options.input + " is left out");
  }
  return settings;
}

// What was lost or patched of a damaged or cut-short input, as ffmpeg would have printed it.
void NoteDamage(const MediaInput& media, int64_t rendered, std::vector<std::string>& notes) {
  if (media.DamagedFrames() > 0)
    notes.push_back(Counted(media.DamagedFrames(), "frame") + " of " + media.Name() +
                    " could not be decoded (the file is damaged or cut short): left out, as "
                    "ffmpeg leaves them out");
  if (media.PatchedFrames() > 0)
    notes.push_back(Counted(media.PatchedFrames(), "frame") + " of " + media.Name() +
                    " came from damaged data, patched by the decoder as ffmpeg patches them");
  const std::string damage = media.ReportedDamage();
  const std::optional<int64_t> listed = media.FrameCount();
  // Example: an exact index of 100 frames with 90 rendered gives "90 of the 100 frames its index
  // lists", otherwise "90 frames". This phrase is used only when ffmpeg reported damage.
  const std::string read =
      media.FrameCountExact() && listed && *listed > rendered
          ? std::to_string(rendered) + " of the " + Counted(*listed, "frame") + " its index lists"
          : Counted(rendered, "frame");
  if (!damage.empty())
    notes.push_back("ffmpeg reports damage in " + media.Name() + " (\"" + damage + "\"): " + read +
                    " could be read and were rendered");
}

// Stills are written by ffrun itself, with no video encoder to take these.
void NoteEncoderChoicesLeftUnused(const ApplyOptions& options, std::vector<std::string>& notes) {
  // Joins the names of the encoder options that were given, such as "--crf, --preset".
  std::string unused;
  const auto Add = [&](bool given, const std::string& option) {
    if (given) unused += (unused.empty() ? "" : ", ") + option;
  };
  Add(!options.encoder.codec.empty(), "--codec");
  Add(options.encoder.crf.has_value(), "--crf");
  Add(!options.encoder.preset.empty(), "--preset");
  Add(!options.encoder.options.empty(), "--encoder-option");
  if (!unused.empty())
    notes.push_back(unused + " set a video encoder, and " + options.output +
                    " is no video: left unused");
}

}  // namespace

// ParseWholeNumber already refuses signs, other characters and more than 12 digits; zero is
// refused here.
int64_t ParseFrameCount(const std::string& text) {
  int64_t count = 0;
  if (!ParseWholeNumber(text, count) || count == 0)
    throw UsageError("--frames must be a positive whole number (of at most 12 digits), not " +
                     text);
  return count;
}

// Unlike --frames, zero is accepted.
int64_t ParseStartNumber(const std::string& text) {
  int64_t number = 0;
  if (!ParseWholeNumber(text, number))
    throw UsageError("--start-number must be a whole number (of at most 12 digits), not " + text);
  return number;
}

void RunApply(const ApplyOptions& given) {
  const ApplyOptions& options = given;
  // %% is a percent sign: a name without a conversion is the file's own name.
  const std::string outputFile = SequencePattern::IsPattern(options.output)
                                     ? options.output
                                     : SequencePattern::Literal(options.output);
  // The name is kept as given for the test card (empty), standard input, an existing file or a
  // pattern. Otherwise %% becomes %: "a%%b.png" becomes "a%b.png" unless a file named "a%%b.png"
  // exists.
  const std::string input = options.input.empty() || options.input == "-" ||
                                    access(options.input.c_str(), F_OK) == 0 ||
                                    SequencePattern::IsPattern(options.input)
                                ? options.input
                                : SequencePattern::Literal(options.input);
  // Constructors of the effects draw random numbers too, so the seed comes before any load.
  std::srand(options.seed.value_or(static_cast<unsigned>(std::time(nullptr))));
  CheckOutput(options.output, options.format);
  // Refused before the input is opened, which may take long; the files of a sequence are
  // checked as its frames are written.
  InputFiles named;
  // Only a real input file can be written over, so the test card and standard input add nothing.
  if (!input.empty() && input != "-") named.Add(input);
  RefuseWritingOverInput(options.output, outputFile, named);
  const std::string format = OutputFormat(options.output, options.format);
  // A still output is a single picture: neither a numbered pattern nor a video format.
  const bool stillOutput = !SequencePattern::IsPattern(options.output) && !IsVideoFormat(format);
  std::vector<std::string> notes;
  if (!IsVideoFormat(format)) NoteEncoderChoicesLeftUnused(options, notes);
  std::unique_ptr<FrameSource> source = OpenSource(options, input, stillOutput, notes);
  // The chain is sized by the source, so the source must be opened first.
  EffectChain chain(options.steps, source->size, options.allowAnyValue);
  std::vector<std::pair<int64_t, std::vector<EffectChain::Change>>> schedule;
  // Resolving up front makes bad step or parameter names fail before any frame is rendered.
  for (const ScheduledChange& change : options.changes)
    schedule.emplace_back(change.frame, chain.Resolve(change.step, change.assignments));
  std::unique_ptr<FrameSink> sink =
      OpenSink(options.output, source->size,
               KeptOfInput(options, options.output, format, *source, notes), notes, source->files);
  Progress progress(!options.quiet, options.steps.empty() ? "ffrun" : chain.Describe(),
                    source->total);
  const int64_t rendered = RunPipeline(
      *source,
      [&](Frame& frame) {
        // Every change for this frame number is applied before the frame is processed, in the
        // order given.
        for (const auto& [frameOfChange, changes] : schedule)
          if (frameOfChange == frame.number) chain.Apply(changes);
        chain.Process(frame.picture, frame.number);
      },
      *sink, progress);
  // An interrupt is checked before the count is judged, so an interrupted run does not become a
  // "no frames" failure.
  ThrowIfInterrupted();
  const int64_t damaged = source->media != nullptr ? source->media->DamagedFrames() : 0;
  // A count of zero is a failure; the wording depends on whether the decoder dropped damaged
  // frames.
  if (rendered == 0)
    throw Failure("input " + options.input +
                  (damaged > 0 ? " has no frame that can be decoded (the file is damaged)"
                               : " has no frames"));
  if (source->media != nullptr) NoteDamage(*source->media, rendered, notes);
  // Frames count from 0, so a change at the frame number equal to the count never fired. With 60
  // frames rendered, --set 60 is noted with a last frame of 59.
  for (const ScheduledChange& change : options.changes)
    if (change.frame >= rendered)
      notes.push_back("--set for frame " + std::to_string(change.frame) +
                      " changed nothing: the last frame rendered is " +
                      std::to_string(rendered - 1) + " (frames count from 0)");
  // An empty input, the test card, is left out of this check.
  if (options.frames && rendered < *options.frames && !options.input.empty())
    notes.push_back("--frames " + std::to_string(*options.frames) + " is more than " +
                    (options.input == "-" ? std::string("standard input") : options.input) +
                    " holds: " + Counted(rendered, "frame") + " rendered");
  // The progress line says the file is being finished before the sink finishes it with what
  // remains of the source.
  progress.Finishing();
  sink->Finish(source->Rest());
  // An interrupt during finishing ends the run here, before the summary line and the notes.
  ThrowIfInterrupted();
  progress.Finish();
  // Said of a finished output only, so that a failure stays the one line it prints.
  for (const std::string& note : notes) std::fprintf(stderr, "ffrun: note: %s\n", note.c_str());
}

}  // namespace ffrun
