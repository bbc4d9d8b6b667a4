// Finding FreeFrame 1.0 effect plug-ins by name and driving them through plugMain, with ffrun's
// messages when they fail. Everything a plug-in answers is treated as untrusted: texts are read
// only up to their field size and counts are bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FreeFrame.h"
#include "FreeFramePlugin.h"

namespace ffrun {

using host::Capabilities;
using host::ParameterInfo;

class PluginLibrary {
 public:
  // Loads, checks for plugMain and getInfo, and initialises; throws Failure otherwise.
  static std::unique_ptr<PluginLibrary> Load(const std::string& path);
  // Loads and reads the identity only: no effect constructor runs, so nothing draws random
  // numbers or resets shared state.
  static std::unique_ptr<PluginLibrary> Open(const std::string& path);
  void Initialise();
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const { return path; }
  std::string FileName() const;
  const std::string& Name() const { return identity.name; }
  const std::string& UniqueId() const { return identity.uniqueId; }
  uint32_t ApiMajor() const { return identity.apiMajor; }
  uint32_t ApiMinor() const { return identity.apiMinor; }
  uint32_t PluginType() const { return identity.pluginType; }
  bool HasExtendedInfo() const { return identity.hasExtendedInfo; }
  uint32_t VersionMajor() const { return identity.versionMajor; }
  uint32_t VersionMinor() const { return identity.versionMinor; }
  const std::string& Description() const { return identity.description; }
  const std::string& About() const { return identity.about; }
  const std::vector<ParameterInfo>& Parameters() const { return parameters; }
  Capabilities QueryCapabilities() const { return plugin->ReadCapabilities(); }
  const host::FreeFramePlugin& Plugin() const { return *plugin; }

  // True when PLUGIN names this library: its file name with or without ".so", its reported
  // name or its four-character unique ID.
  bool Answers(const std::string& plugin, bool ignoringCase = false) const;
  // A parameter by its reported name (exact, else the one name equal ignoring case) or by its
  // index; nothing when no parameter matches.
  std::optional<ParameterInfo> FindParameter(const std::string& nameOrIndex) const;
  std::string ParameterNames() const;

  // Throws unless the library is an effect that takes 24-bit frames.
  void RequireVideoEffect() const;

 private:
  PluginLibrary(std::string path, std::unique_ptr<host::FreeFramePlugin> plugin);
  void ReadParameters();

  std::string path;
  std::unique_ptr<host::FreeFramePlugin> plugin;
  host::PluginIdentity identity;
  bool initialised = false;
  std::vector<ParameterInfo> parameters;
};

// One working instance for frames of one size; deInstantiated when it goes.
class PluginInstance {
 public:
  PluginInstance(const PluginLibrary& library, uint32_t width, uint32_t height);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  const PluginLibrary& Library() const { return library; }
  void SetParameter(const ParameterInfo& parameter, float value);
  // The plug-in's display text of a parameter, empty when it has none.
  std::string Display(uint32_t index) const;
  // Rewrites one 24-bit frame in place; false when the plug-in answers FF_FAIL.
  bool ProcessFrame(uint8_t* pixels);

 private:
  const PluginLibrary& library;
  ff::FFInstanceID id = nullptr;
};

// The folders searched for plug-ins: FREEFRAME_PATH when set, else the build's plug-in folder for
// the ffrun of the build tree and PREFIX/lib/freeframe for an ffrun installed in PREFIX/bin.
std::vector<std::string> PluginSearchFolders();
// The *.so files of the folders, sorted by name within each folder.
std::vector<std::string> LibraryFilesIn(const std::vector<std::string>& folders);
// A path (anything with a '/'), else the first library of the search folders that answers to
// the name, else the one library that answers to it ignoring case. Throws Failure, with the
// names there are, when none does.
std::unique_ptr<PluginLibrary> FindPlugin(const std::string& plugin);

std::string FormatValue(float value);

}  // namespace ffrun
