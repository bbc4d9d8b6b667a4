/*
 * Checks, loads and drives FreeFrame plug-in libraries, and finds them by name in the search
 * folders. Open checks the file's ELF headers against its size, loads the library and reads its
 * identity; Load adds Initialise, which also reads the parameters. FindPlugin tries a path, then a
 * file name in each folder, then opens every library there and asks each whether it answers to the
 * name, first exactly and then ignoring case. Libraries opened but not chosen are destroyed
 * uninitialised, so they are never deinitialised. A PluginInstance holds a reference to its
 * library, so the library must outlive every instance made from it.
 */
#include "Plugin.h"

#include <dirent.h>
#include <elf.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "Failure.h"
#include "Spelling.h"

namespace ffrun {
namespace {

// A plug-in reporting more parameters than this is taken to answer garbage.
constexpr uint32_t kMostParameters = 1024;

// Everything after the last slash: "a/b/c.so" gives "c.so", a name without a slash comes back
// whole, and a trailing slash gives "".
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows links, so a link to a regular file counts; any stat failure gives false.
bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The size test comes first so that text.size() - end.size() cannot wrap below zero.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A damaged shared library (cut short by a failed copy, say) can crash the process that maps it:
// the loader reads its headers and segments where the file no longer has them, and SIGBUS
// follows. Its headers are checked against the file's size first. Empty for a sound file, and for
// one that is no ELF file at all (dlopen names that itself).
template <typename Header, typename ProgramHeader>
std::string ElfDamage(std::FILE* file, uint64_t size) {
  // The header is read from the start of the file, as the rewind requires; a file shorter than the
  // header is reported with its size.
  Header header;
  std::rewind(file);
  if (size < sizeof header || std::fread(&header, sizeof header, 1, file) != 1)
    return "it is " + std::to_string(size) + " bytes, shorter than its ELF header";
  // A wrong entry size matters only when there are program headers to read with it.
  if (header.e_phentsize != sizeof(ProgramHeader) && header.e_phnum != 0)
    return "its program headers are of a size no loader knows";
  // The sum is taken in 64 bits rather than in the narrow header fields: e_phoff 64, 13 headers of
  // 56 bytes end at byte 792, which the file must reach.
  const uint64_t programEnd =
      uint64_t{header.e_phoff} + uint64_t{header.e_phnum} * header.e_phentsize;
  if (programEnd > size)
    return "its program headers end at byte " + std::to_string(programEnd) + " of " +
           std::to_string(size);
  const uint64_t sectionEnd =
      uint64_t{header.e_shoff} + uint64_t{header.e_shnum} * header.e_shentsize;
  // An e_shoff of 0 means there is no section header table, so there is nothing to check.
  if (header.e_shoff != 0 && sectionEnd > size)
    return "its section headers end at byte " + std::to_string(sectionEnd) + " of " +
           std::to_string(size);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ProgramHeader segment;
    // Header i is read at e_phoff + i * e_phentsize; a seek or read that falls short is itself
    // damage.
    if (std::fseek(file, static_cast<long>(header.e_phoff + uint64_t{i} * header.e_phentsize),
                   SEEK_SET) != 0 ||
        std::fread(&segment, sizeof segment, 1, file) != 1)
      return "its program headers cannot be read";
    const uint64_t end = uint64_t{segment.p_offset} + segment.p_filesz;
    // PT_NULL entries are unused and skipped; only the bytes a segment takes from the file
    // (p_filesz) must lie within it.
    if (segment.p_type != PT_NULL && end > size)
      return "a segment ends at byte " + std::to_string(end) + " of " + std::to_string(size);
  }
  return {};
}

// Empty when the file cannot be opened or stat'ed, or lacks the ELF magic: dlopen then reports the
// problem in its own words.
std::string ElfDamage(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return {};
  unsigned char ident[EI_NIDENT] = {};
  struct stat status;
  if (fstat(fileno(file.get()), &status) != 0) return {};
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (std::fread(ident, 1, sizeof ident, file.get()) < SELFMAG ||
      std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return {};
  // The class byte picks 64- or 32-bit header layouts for the template.
  if (ident[EI_CLASS] == ELFCLASS64) return ElfDamage<Elf64_Ehdr, Elf64_Phdr>(file.get(), size);
  if (ident[EI_CLASS] == ELFCLASS32) return ElfDamage<Elf32_Ehdr, Elf32_Phdr>(file.get(), size);
  return "its ELF class is unknown";
}

}  // namespace

// %g gives at most six significant digits: 0.5 becomes "0.5" and 0.0000001 becomes "1e-07".
std::string FormatValue(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

PluginLibrary::PluginLibrary(std::string path, std::unique_ptr<host::FreeFramePlugin> plugin)
    : path(std::move(path)), plugin(std::move(plugin)) {}

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path) {
  std::unique_ptr<PluginLibrary> library = Open(path);
  library->Initialise();
  return library;
}

// initialised is set before ReadParameters, so a library whose parameter reading throws is still
// deinitialised when destroyed.
void PluginLibrary::Initialise() {
  if (plugin->CallNumber(ff::FF_INITIALISE, 0) != ff::FF_SUCCESS)
    throw Failure("plug-in " + Name() + " (" + path + ") fails initialise");
  initialised = true;
  ReadParameters();
}

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path) {
  if (!IsRegularFile(path)) throw Failure("cannot open plug-in " + path + ": no such file");
  // A bare file name would make dlopen search the system's library folders instead.
  const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
  // Checked before loading, since loading maps the file.
  const std::string damage = ElfDamage(path);
  if (!damage.empty())
    throw Failure(path + " is a damaged plug-in file, not loaded (" + damage +
                  "; copy or build it again)");
  std::unique_ptr<host::FreeFramePlugin> plugin;
  try {
    plugin = std::make_unique<host::FreeFramePlugin>(loadPath);
  } catch (const std::runtime_error& error) {
    const std::string reason = error.what();
    // A library without plugMain is named as such; any other load error is passed on as the reason
    // it cannot be loaded.
    throw Failure(
        path + " is not a FreeFrame plug-in" +
        (reason == host::kNoPlugMain ? ": " + reason : " (cannot load it: " + reason + ")"));
  }
  std::unique_ptr<PluginLibrary> library(new PluginLibrary(path, std::move(plugin)));
  std::optional<host::PluginIdentity> identity = library->plugin->ReadIdentity();
  if (!identity) throw Failure(path + " is not a FreeFrame plug-in: getInfo answers nothing");
  library->identity = std::move(*identity);
  // A plug-in reporting no name gets its file name, so Name() and Answers always have something to
  // compare.
  if (library->identity.name.empty()) library->identity.name = library->FileName();
  return library;
}

PluginLibrary::~PluginLibrary() {
  // Only a library that passed initialise is deinitialised; its answer is ignored.
  if (initialised) plugin->CallNumber(ff::FF_DEINITIALISE, 0);
}

void PluginLibrary::ReadParameters() {
  // The count is bounded before any parameter is read with it.
  const uint32_t count = plugin->ParameterCount();
  if (count > kMostParameters)
    throw Failure("plug-in " + Name() + " reports " + std::to_string(count) + " parameters");
  parameters = plugin->ReadParameters(count);
  for (ParameterInfo& parameter : parameters)
    if (parameter.name.empty()) parameter.name = std::to_string(parameter.index);
}

std::string PluginLibrary::FileName() const {
  return BaseName(path);
}

bool PluginLibrary::Answers(const std::string& plugin, bool ignoringCase) const {
  const auto same = [&](const std::string& a, const std::string& b) {
    return ignoringCase ? strcasecmp(a.c_str(), b.c_str()) == 0 : a == b;
  };
  const std::string file = FileName();
  // Plugin "blur" answers to file "blur.so" through the second test.
  return same(plugin, file) || same(plugin + ".so", file) || same(plugin, Name()) ||
         same(plugin, UniqueId());
}

std::optional<ParameterInfo> PluginLibrary::FindParameter(const std::string& nameOrIndex) const {
  // An exact match wins even when other names would match it ignoring case.
  for (const ParameterInfo& parameter : parameters)
    if (parameter.name == nameOrIndex) return parameter;
  std::optional<ParameterInfo> caseless;
  for (const ParameterInfo& parameter : parameters) {
    if (strcasecmp(parameter.name.c_str(), nameOrIndex.c_str()) != 0) continue;
    // Two names equal ignoring case make the name ambiguous: nothing is returned, and no index is
    // tried.
    if (caseless) return std::nullopt;
    caseless = parameter;
  }
  if (caseless) return caseless;
  // Under six digits keeps strtoul's result small; "007" is index 7, a position in the parameter
  // list.
  const bool allDigits = !nameOrIndex.empty() && nameOrIndex.size() < 6 &&
                         std::all_of(nameOrIndex.begin(), nameOrIndex.end(),
                                     [](char c) { return c >= '0' && c <= '9'; });
  if (allDigits) {
    const unsigned long index = std::strtoul(nameOrIndex.c_str(), nullptr, 10);
    if (index < parameters.size()) return parameters[index];
  }
  return std::nullopt;
}

std::string PluginLibrary::ParameterNames() const {
  if (parameters.empty()) return "it has no parameters";
  std::string names;
  for (const ParameterInfo& parameter : parameters)
    names += (names.empty() ? "" : ", ") + parameter.name;
  return names;
}

void PluginLibrary::RequireVideoEffect() const {
  if (PluginType() != ff::FF_EFFECT)
    throw Failure("plug-in " + Name() + " is not an effect (plugin type " +
                  std::to_string(PluginType()) + ")");
  // The capability query must answer exactly 1.
  if (plugin->CallNumber(ff::FF_GETPLUGINCAPS, ff::FF_CAP_24BITVIDEO) != 1)
    throw Failure("plug-in " + Name() + " does not take 24-bit frames");
}

PluginInstance::PluginInstance(const PluginLibrary& library, uint32_t width, uint32_t height)
    : library(library), id(library.Plugin().Instantiate(width, height)) {
  // The constructor throws, so the destructor never runs for a null id.
  if (id == nullptr)
    throw Failure("plug-in " + library.Name() + " fails instantiate for " + std::to_string(width) +
                  "x" + std::to_string(height) + " frames");
}

PluginInstance::~PluginInstance() {
  library.Plugin().DeInstantiate(id);
}

void PluginInstance::SetParameter(const ParameterInfo& parameter, float value) {
  if (!library.Plugin().SetParameter(id, parameter.index, value))
    throw Failure("plug-in " + library.Name() + " refuses " + parameter.name + "=" +
                  FormatValue(value));
}

std::string PluginInstance::Display(uint32_t index) const {
  return library.Plugin().Display(id, index);
}

bool PluginInstance::ProcessFrame(uint8_t* pixels) {
  return library.Plugin().ProcessFrame(id, pixels);
}

std::vector<std::string> PluginSearchFolders() {
  std::vector<std::string> folders;
  const char* variable = std::getenv("FREEFRAME_PATH");
  // An empty FREEFRAME_PATH counts as unset.
  if (variable != nullptr && *variable != '\0') {
    std::string list = variable;
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t colon = std::min(list.find(':', start), list.size());
      // Empty pieces are skipped: "a::b:" gives a and b. After the last piece start is size + 1,
      // which ends the loop.
      if (colon > start) folders.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
    return folders;
  }
  // An installed ffrun looks beside itself, in the lib/freeframe of its own prefix, wherever the
  // package or `cmake --install --prefix` put it; the one in the build tree uses the build's
  // folder.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path programFolder = fs::canonical("/proc/self/exe", error).parent_path();
  // When the program's own path cannot be resolved, the build folder is used as a fallback.
  if (error || programFolder == fs::weakly_canonical(FFRUN_BUILD_PROGRAM_DIR, error))
    return {FFRUN_BUILD_PLUGIN_DIR};
  // An ffrun in /usr/bin searches /usr/lib/freeframe.
  return {(programFolder.parent_path() / "lib" / "freeframe").string()};
}

std::vector<std::string> LibraryFilesIn(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (const std::string& folder : folders) {
    DIR* directory = opendir(folder.c_str());
    // A folder that cannot be opened is skipped without a message.
    if (directory == nullptr) continue;
    std::vector<std::string> found;
    while (const dirent* entry = readdir(directory)) {
      const std::string file = entry->d_name;
      const std::string path = folder + "/" + file;
      if (EndsWith(file, ".so") && IsRegularFile(path)) found.push_back(path);
    }
    closedir(directory);
    // Sorting within each folder keeps folder order, so an earlier folder's library is asked
    // first.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::unique_ptr<PluginLibrary> FindPlugin(const std::string& plugin) {
  // A name with a slash is loaded as a path and never searched for.
  if (plugin.find('/') != std::string::npos) return PluginLibrary::Load(plugin);
  const std::vector<std::string> folders = PluginSearchFolders();
  // "blur" is looked for as blur.so in each folder in turn.
  const std::string fileName = EndsWith(plugin, ".so") ? plugin : plugin + ".so";
  for (const std::string& folder : folders)
    if (IsRegularFile(folder + "/" + fileName)) return PluginLibrary::Load(folder + "/" + fileName);
  // The reported name may differ from the file name: ask every library, then the one that
  // answers ignoring case.
  std::vector<std::unique_ptr<PluginLibrary>> libraries;
  for (const std::string& path : LibraryFilesIn(folders)) {
    try {
      // Open only, with no initialise, so asking every library runs none of their effects.
      libraries.push_back(PluginLibrary::Open(path));
    } catch (const Failure&) {
      continue;  // not a plug-in, so not the one asked for
    }
    if (libraries.back()->Answers(plugin)) {
      libraries.back()->Initialise();
      return std::move(libraries.back());
    }
  }
  // After no library answers, a name without a slash may still be a file in the current folder;
  // Load reaches it through "./".
  if (IsRegularFile(plugin)) return PluginLibrary::Load(plugin);
  std::vector<std::unique_ptr<PluginLibrary>> caseless;
  for (std::unique_ptr<PluginLibrary>& library : libraries)
    if (library->Answers(plugin, true)) caseless.push_back(std::move(library));
  if (caseless.size() == 1) {
    caseless.front()->Initialise();
    return std::move(caseless.front());
  }
  std::string searched, names;
  std::vector<std::string> known;
  for (const std::string& folder : folders) searched += (searched.empty() ? "" : ":") + folder;
  for (const std::unique_ptr<PluginLibrary>& library : caseless.empty() ? libraries : caseless) {
    names += (names.empty() ? "" : ", ") + library->Name();
    known.push_back(library->Name());
  }
  if (caseless.size() > 1)
    throw Failure("plug-in name " + plugin + " matches " + names + ": give it as written");
  // No names means no library in the folders could be opened at all.
  if (names.empty())
    throw Failure("no plug-in named " + plugin + " in " + searched +
                  " (give a path, or set FREEFRAME_PATH)");
  // A suggestion is offered only when ClosestName returns one.
  const std::optional<std::string> meant = ClosestName(plugin, known);
  throw Failure("no plug-in named " + plugin + " in " + searched + " (" +
                (meant ? "did you mean " + *meant + "? " : "") + "there are: " + names + ")");
}

}  // namespace ffrun
