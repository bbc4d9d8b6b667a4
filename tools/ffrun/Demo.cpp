/*
 * Renders a demo of every registered effect. For each effect it builds a one-step chain and plays
 * a test card through the defaults, then through each "Showcase" setting, for a fixed number of
 * frames. Those frames go into a GIF clip in the output folder, and the last frame of each setting
 * is kept as a labelled tile. RunDemo gathers one row of tiles per effect and draws them all into
 * gallery.png. A Failure in one effect skips that effect with a message, while an OutputFailure
 * stops the whole run.
 */
#include "Demo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BitmapFont.h"
#include "Failure.h"
#include "PluginRegistry.h"
#include "Progress.h"
#include "Render.h"

namespace ffrun {
namespace {

struct Showcase {
  std::string plugin;  // the library's file name without ".so"
  std::vector<std::string> settings;
};

// Each effect of the pack with the settings its own file declares to show it at work ("Showcase"),
// beside its defaults, in the registry's order. The effects are linked in for that alone: the
// demo renders the plug-ins it loads.
std::vector<Showcase> Showcases() {
  std::vector<Showcase> showcases;
  for (const ff::RegisteredEffect* effect : ff::RegisteredEffects()) {
    Showcase showcase{effect->Name(), {}};
    for (const ff::NamedSetting& setting : effect->Settings()) {
      // An effect may declare several Showcase settings, and each becomes its own segment; an
      // effect with none still gets its defaults segment.
      if (std::strcmp(setting.name, "Showcase") == 0) showcase.settings.push_back(setting.values);
    }
    showcases.push_back(std::move(showcase));
  }
  return showcases;
}

constexpr int kMargin = 12;
constexpr int kLabelScale = 1;
constexpr int kNameScale = 2;
constexpr uint8_t kBackground = 28;
constexpr uint8_t kLabelColour[3] = {200, 200, 200};
constexpr uint8_t kNameColour[3] = {255, 255, 255};

struct Tile {
  std::string label;
  Image frame;
};

struct GalleryRow {
  std::string name;
  std::vector<Tile> tiles;
};

// One setting of the clip: every parameter back to its default, then the showcase values, so
// that settings do not pile up.
struct Segment {
  std::string label;
  std::vector<EffectChain::Change> changes;
};

// The defaults carry step 0, the only step of the demo's one-plug-in chain, and leave out text
// parameters, which Resolve refuses. Each showcase segment copies the defaults and appends its
// resolved values after them, so Apply sets the default first and the showcase value wins. A
// setting that fails to resolve is reported on stderr and dropped, and the others are kept.
std::vector<Segment> SegmentsOf(const Showcase& showcase, const EffectChain& chain,
                                const PluginLibrary& library) {
  std::vector<EffectChain::Change> defaults;
  for (const ParameterInfo& parameter : library.Parameters())
    if (parameter.type != ff::FF_TYPE_TEXT)
      defaults.push_back({0, parameter, parameter.defaultValue});
  std::vector<Segment> segments{{"defaults", defaults}};
  for (const std::string& setting : showcase.settings) {
    try {
      Segment segment{setting, defaults};
      for (const EffectChain::Change& change : chain.Resolve("1", ParseAssignments(setting)))
        segment.changes.push_back(change);
      segments.push_back(std::move(segment));
    } catch (const Failure& failure) {
      std::fprintf(stderr, "ffrun: demo leaves out %s of %s: %s\n", setting.c_str(),
                   showcase.plugin.c_str(), failure.what());
    }
  }
  return segments;
}

GalleryRow RenderShowcase(const Showcase& showcase, const DemoOptions& options) {
  // Reseeding before each effect gives every effect the same starting seed, whichever effects ran
  // before it.
  std::srand(options.seed);
  EffectChain chain({StepRequest{showcase.plugin, {}}}, options.size, false);
  const PluginLibrary& library = chain.Library(0);
  GalleryRow row;
  // When the reported name differs from the file name both are shown, as in "Glow (glow.so)".
  row.name = library.Name() == showcase.plugin ? library.Name()
                                               : library.Name() + " (" + showcase.plugin + ".so)";
  const std::vector<Segment> segments = SegmentsOf(showcase, chain, library);
  const Image card = TestCard(options.size);
  VideoSettings clipSettings;
  clipSettings.frameRate = {12, 1};
  std::vector<std::string> notes;
  const std::unique_ptr<FrameSink> clip =
      OpenSink(options.folder + "/" + showcase.plugin + ".gif", options.size, clipSettings, notes);
  // The total is segments times frames per setting; for example, 3 segments of 24 frames give 72.
  Progress progress(!options.quiet, showcase.plugin,
                    static_cast<int64_t>(segments.size()) * options.framesPerSetting);
  int64_t frameNumber = 0;
  for (const Segment& segment : segments) {
    chain.Apply(segment.changes);
    // The frame is declared outside the inner loop so that afterwards frame.picture holds the last
    // processed frame, which becomes the tile. Each frame starts again from the unchanged card, so
    // effects never stack from frame to frame; frameNumber keeps counting across segments.
    Frame frame;
    for (int64_t i = 0; i < options.framesPerSetting; ++i, ++frameNumber) {
      ThrowIfInterrupted();
      frame.picture = card;
      frame.number = frameNumber;
      chain.Process(frame.picture, frameNumber);
      clip->Write(frame);
      progress.FrameDone();
    }
    row.tiles.push_back({segment.label, std::move(frame.picture)});
  }
  clip->Finish();
  progress.Finish();
  return row;
}

// The sheet is as wide as the row with the most tiles, and at least one column: margin plus
// columns times (tile width + margin). For 320-wide tiles in 3 columns that is 12 + 3 * 332 =
// 1008. Each row stacks a tile, a label band, a name band and a margin. Tiles are copied row by
// row at 3 bytes per pixel, so every tile frame must be tileSize in RGB.
Image ContactSheet(const std::vector<GalleryRow>& rows, Size tileSize) {
  std::size_t columns = 1;
  for (const GalleryRow& row : rows) columns = std::max(columns, row.tiles.size());
  const int labelHeight = kGlyphHeight * kLabelScale + 6;
  const int nameHeight = kGlyphHeight * kNameScale + 10;
  const int64_t rowHeight = tileSize.height + labelHeight + nameHeight + kMargin;
  Image sheet({static_cast<uint32_t>(kMargin + columns * (tileSize.width + kMargin)),
               static_cast<uint32_t>(kMargin + static_cast<int64_t>(rows.size()) * rowHeight)});
  // Filling every byte with the same value gives the grey 28,28,28 behind the tiles.
  std::fill(sheet.pixels.begin(), sheet.pixels.end(), kBackground);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int64_t top = kMargin + static_cast<int64_t>(r) * rowHeight;
    for (std::size_t c = 0; c < rows[r].tiles.size(); ++c) {
      const Tile& tile = rows[r].tiles[c];
      const auto left = static_cast<uint32_t>(kMargin + c * (tileSize.width + kMargin));
      const std::size_t rowBytes = std::size_t{tileSize.width} * 3;
      for (uint32_t y = 0; y < tileSize.height; ++y)
        std::memcpy(sheet.PixelAt(left, static_cast<uint32_t>(top) + y),
                    tile.frame.pixels.data() + y * rowBytes, rowBytes);
      DrawText(sheet, left, top + tileSize.height + 4, tile.label, kLabelScale, kLabelColour);
    }
    DrawText(sheet, kMargin, top + tileSize.height + labelHeight + 4, rows[r].name, kNameScale,
             kNameColour);
  }
  return sheet;
}

}  // namespace

void RunDemo(const DemoOptions& options) {
  // mkdir is allowed to find the path already there, and the stat check then rejects one that is
  // not a directory; the gallery path is checked before any clip is rendered.
  if (mkdir(options.folder.c_str(), 0777) != 0 && errno != EEXIST)
    throw OutputFailure("cannot make folder " + options.folder + ": " + std::strerror(errno));
  struct stat status;
  if (stat(options.folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw OutputFailure("cannot write in " + options.folder + ": it is not a folder");
  CheckOutput(options.folder + "/gallery.png");
  std::vector<GalleryRow> rows;
  std::vector<std::string> skipped;
  for (const Showcase& showcase : Showcases()) {
    try {
      rows.push_back(RenderShowcase(showcase, options));
    } catch (const OutputFailure&) {
      throw;  // the next plug-in would fail to write there too
    } catch (const Failure& failure) {
      // Interruption derives from Failure and lands in this handler too, so the check comes first
      // and a stopped run is not reported as a skipped plug-in.
      ThrowIfInterrupted();
      std::fprintf(stderr, "ffrun: demo skips %s: %s\n", showcase.plugin.c_str(), failure.what());
      skipped.push_back(showcase.plugin);
    }
  }
  // Reached only when every effect failed or none is registered.
  if (rows.empty()) throw Failure("demo found none of the pack's plug-ins (build them first)");
  const std::string gallery = options.folder + "/gallery.png";
  WriteStill(gallery, ContactSheet(rows, options.size));
  std::printf("wrote %zu clip(s) and the contact sheet %s\n", rows.size(), gallery.c_str());
  if (!skipped.empty()) {
    std::string names;
    for (const std::string& name : skipped) names += (names.empty() ? "" : ", ") + name;
    std::printf("skipped (not found or failing): %s\n", names.c_str());
  }
}

}  // namespace ffrun
