// Writes what the video editors and webcam programs need to list the pack's frei0r filters as
// effects of their own, from the one registry of effects linked into this program:
//   share/shotcut/qml/filters/glitch_<name>/meta.qml and ui.qml (Shotcut's filter list),
//   share/kdenlive/effects/frei0r_<name>.xml (Kdenlive's effect list),
//   share/gnome-video-effects/glitch-<name>.effect (GNOME's video effects, for webcam programs).
// Usage: glitch-catalogue TEMPLATE_DIR OUTPUT_DIR
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ParameterScaling.h"
#include "PluginRegistry.h"
#include "RgbaFilter.h"

namespace {

namespace fs = std::filesystem;

// The largest seed the editors' number fields take (they hold an int); a project may still set
// any seed up to 4294967295.
constexpr int kLargestFieldSeed = 2147483647;

// The word every program's search finds the whole pack by.
const char kPackWord[] = "Glitch";

struct Parameter {
  std::string name;
  std::string explanation;
  double defaultValue;
  double boldValue;  // in the effect's "Bold" setting: Shotcut's preset, GNOME's effect
  ff::Control control;
};

struct Effect {
  std::string name;    // "Halmire"
  std::string filter;  // "halmire": the frei0r filter, frei0r.halmire in MLT
  std::string summary;
  std::string keywords;               // beside the pack's word and the name, for searches
  std::vector<Parameter> parameters;  // the effect's own, 0 to 1
  std::string seedExplanation;        // "Seed", a whole number, comes after them

  // The effect's own word first, where an editor cuts a long name short.
  std::string Title() const { return name + " (" + kPackWord + ")"; }
};

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The shortest text that reads back as the same single-precision value: parameters travel as
// floats, so 0.2 stays "0.2" rather than the digits of the float widened to a double.
std::string Number(double value) {
  return ff::ShortestDecimal(static_cast<float>(value));
}

void ApplyBoldSettings(Effect& effect, const char* bold) {
  if (bold == nullptr) throw std::runtime_error(effect.name + " has no Bold setting");
  for (const ff::SettingValue& setting : ff::ParseSetting(bold)) {
    bool known = false;
    for (Parameter& parameter : effect.parameters) {
      if (parameter.name == setting.name) {
        parameter.boldValue = setting.value;
        known = true;
      }
    }
    if (!known) throw std::runtime_error(effect.name + " has no parameter " + setting.name);
  }
}

std::vector<Effect> ReadEffects() {
  std::lock_guard<std::mutex> lock(ff::CallLock());
  std::vector<Effect> effects;
  for (ff::RegisteredEffect* registered : ff::RegisteredEffects()) {
    Effect effect{registered->Name(),
                  registered->FilterName(),
                  registered->Summary(),
                  registered->Keywords(),
                  {},
                  {}};
    const ff::ParameterList list = ff::ReadParameters(*registered, ff::Sharing::kPerInstance);
    if (list.Count() == 0) throw std::runtime_error(effect.name + " reports no parameters");
    if (!list.hasSeed) throw std::runtime_error(effect.name + " has no Seed");
    for (std::size_t index = 0; index + 1 < list.Count(); ++index) {
      effect.parameters.push_back({list.names[index], list.explanations[index],
                                   list.defaults[index], list.defaults[index],
                                   list.controls[index]});
    }
    effect.seedExplanation = list.explanations.back();
    ApplyBoldSettings(effect, registered->Setting("Bold"));
    effects.push_back(std::move(effect));
  }
  return effects;
}

// A JavaScript string literal in single quotes.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::string Xml(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// GStreamer's property name for a frei0r parameter: lower case, characters other than letters,
// digits, '+' and '-' turned into '-', and "param-" before a name that starts with no letter.
std::string PropertyName(const std::string& parameter) {
  std::string property = Lowercase(parameter);
  for (char& c : property) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') c = '-';
  }
  if (property.empty() || !std::isalpha(static_cast<unsigned char>(property[0]))) {
    property = "param-" + property;
  }
  return property;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The template with each @KEY@ replaced by its value; a key left unreplaced is an error.
std::string Fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    const std::string marker = "@" + key + "@";
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  const std::size_t left = text.find('@');
  if (left != std::string::npos && text.find('@', left + 1) != std::string::npos) {
    throw std::runtime_error("a template marker is left: " + text.substr(left, 40));
  }
  return text;
}

// A value in 0 to 1 as a percentage, plainly written ("100", "99.609375").
std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(value)) * 100);
  return text;
}

// What the parameter controls, as the programs with a user interface label it.
std::string Label(const Parameter& parameter) {
  return parameter.control.label != nullptr ? parameter.control.label : parameter.name;
}

const char* KindName(const ff::Control& control) {
  switch (control.kind) {
    case ff::Control::Kind::kSwitch:
      return "switch";
    case ff::Control::Kind::kChoice:
      return "choice";
    default:
      return "slider";
  }
}

// A JavaScript array of a choice's options (empty for other kinds).
template <typename Field>
std::string OptionArray(const ff::Control& control, Field field) {
  std::string array = "[";
  if (control.kind == ff::Control::Kind::kChoice) {
    for (const ff::Control::Option& option : control.options) {
      if (array.size() > 1) array += ", ";
      array += field(option);
    }
  }
  return array + "]";
}

// A JavaScript array of each parameter's field.
template <typename Field>
std::string Array(const Effect& effect, Field field) {
  std::string array = "[";
  for (const Parameter& parameter : effect.parameters) {
    if (array.size() > 1) array += ", ";
    array += field(parameter);
  }
  return array + "]";
}

void WriteShotcut(const Effect& effect, const fs::path& templates, const fs::path& share) {
  std::string keyframes;
  for (std::size_t index = 0; index < effect.parameters.size(); ++index) {
    keyframes +=
        "            Parameter {\n                name: " + Quoted(effect.parameters[index].name) +
        "\n                property: '" + std::to_string(index) +
        "'\n                isCurve: true\n                minimum: 0\n"
        "                maximum: 1\n            }";
    keyframes += index + 1 < effect.parameters.size() ? ",\n" : "\n";
  }
  const std::map<std::string, std::string> values = {
      {"TITLE", Quoted(effect.Title())},
      {"KEYWORDS",
       Quoted(Lowercase(std::string(kPackWord) + " " + effect.name + " " + effect.keywords))},
      {"SERVICE", Quoted("frei0r." + effect.filter)},
      {"SUMMARY", Quoted(effect.summary)},
      {"OBJECT_NAME", Quoted(Lowercase(kPackWord) + effect.name)},
      {"KEYFRAME_PARAMETERS", keyframes},
      {"SIMPLE_PROPERTIES", Array(effect,
                                  [&effect](const Parameter& p) {
                                    return "'" + std::to_string(&p - effect.parameters.data()) +
                                           "'";
                                  })},
      {"NAMES", Array(effect, [](const Parameter& p) { return Quoted(p.name); })},
      {"LABELS", Array(effect, [](const Parameter& p) { return Quoted(Label(p)); })},
      {"KINDS", Array(effect, [](const Parameter& p) { return Quoted(KindName(p.control)); })},
      {"LOWS", Array(effect, [](const Parameter& p) { return Number(p.control.low); })},
      {"HIGHS", Array(effect, [](const Parameter& p) { return Number(p.control.high); })},
      {"OPTION_NAMES", Array(effect,
                             [](const Parameter& p) {
                               return OptionArray(p.control, [](const ff::Control::Option& o) {
                                 return Quoted(o.name);
                               });
                             })},
      {"OPTION_VALUES", Array(effect,
                              [](const Parameter& p) {
                                return OptionArray(p.control, [](const ff::Control::Option& o) {
                                  return Number(o.value);
                                });
                              })},
      {"EXPLANATIONS", Array(effect, [](const Parameter& p) { return Quoted(p.explanation); })},
      {"DEFAULTS", Array(effect, [](const Parameter& p) { return Number(p.defaultValue); })},
      {"BOLD_VALUES", Array(effect, [](const Parameter& p) { return Number(p.boldValue); })},
      {"SEED_PROPERTY", Quoted(std::to_string(effect.parameters.size()))},
      {"SEED_EXPLANATION", Quoted(effect.seedExplanation)},
      {"DEFAULT_SEED", std::to_string(ff::kDefaultSeed)},
  };
  const fs::path folder =
      share / "shotcut/qml/filters" / (Lowercase(kPackWord) + "_" + effect.filter);
  WriteFile(folder / "meta.qml", Fill(ReadFile(templates / "shotcut-meta.qml"), values));
  WriteFile(folder / "ui.qml", Fill(ReadFile(templates / "shotcut-ui.qml"), values));
}

// Parameters by index, which MLT prefers over names, labelled by what they control, with the
// parameter's own name in the comment: a slider shown as 0 to 100 % over the range that does
// something, a check box (on is 1.0), or a list of named values; the defaults in MLT's own units
// as Kdenlive takes them. "Seed" is a whole number field (up to kLargestFieldSeed).
void WriteKdenlive(const Effect& effect, const fs::path& share) {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n<effect tag=\"frei0r." +
                    effect.filter + "\" id=\"frei0r." + effect.filter + "\" type=\"video\">\n" +
                    "    <name>" + Xml(effect.Title()) + "</name>\n    <description>" +
                    Xml(effect.summary) + "</description>\n";
  for (std::size_t index = 0; index < effect.parameters.size(); ++index) {
    const Parameter& parameter = effect.parameters[index];
    const ff::Control& control = parameter.control;
    const std::string name = std::to_string(index);
    std::string values;
    switch (control.kind) {
      case ff::Control::Kind::kSwitch:
        xml += "    <parameter type=\"bool\" name=\"" + name + "\" default=\"" +
               (parameter.defaultValue >= control.high ? "1" : "0") + "\">\n";
        break;
      case ff::Control::Kind::kChoice:
        for (const ff::Control::Option& option : control.options) {
          values += (values.empty() ? "" : ";") + Number(option.value);
        }
        xml += "    <parameter type=\"list\" name=\"" + name + "\" default=\"" +
               Number(parameter.defaultValue) + "\" paramlist=\"" + values +
               "\">\n        <paramlistdisplay>";
        for (const ff::Control::Option& option : control.options) {
          xml += Xml(option.name) + (&option != &control.options.back() ? "," : "");
        }
        xml += "</paramlistdisplay>\n";
        break;
      default:
        xml += "    <parameter type=\"animated\" name=\"" + name + "\" min=\"" +
               Percent(control.low) + "\" max=\"" + Percent(control.high) +
               "\" factor=\"100\" default=\"" + Number(parameter.defaultValue) +
               "\" decimals=\"1\" suffix=\"%\">\n";
        break;
    }
    xml += "        <name>" + Xml(Label(parameter)) + "</name>\n        <comment>" +
           Xml(parameter.explanation + " (" + parameter.name + ")") +
           "</comment>\n    </parameter>\n";
  }
  xml += "    <parameter type=\"constant\" name=\"" + std::to_string(effect.parameters.size()) +
         "\" min=\"0\" max=\"" + std::to_string(kLargestFieldSeed) + "\" default=\"" +
         std::to_string(ff::kDefaultSeed) +
         "\" decimals=\"0\">\n        <name>Seed</name>\n        <comment>" +
         Xml(effect.seedExplanation) + "</comment>\n    </parameter>\n";
  WriteFile(share / "kdenlive/effects" / ("frei0r_" + effect.filter + ".xml"), xml + "</effect>\n");
}

void WriteGnomeEffect(const Effect& effect, const fs::path& share) {
  std::string pipeline = "frei0r-filter-" + effect.filter;
  for (const Parameter& parameter : effect.parameters) {
    if (parameter.boldValue != parameter.defaultValue) {
      pipeline += " " + PropertyName(parameter.name) + "=" + Number(parameter.boldValue);
    }
  }
  WriteFile(
      share / "gnome-video-effects" / (Lowercase(kPackWord) + "-" + effect.filter + ".effect"),
      "[Effect]\nName=" + effect.Title() + "\nComment=" + effect.summary +
          "\nCategory=Artistic;\nPipelineDescription=" + pipeline + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEMPLATE_DIR OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  try {
    const fs::path templates = argv[1];
    const fs::path share = fs::path(argv[2]) / "share";
    for (const Effect& effect : ReadEffects()) {
      WriteShotcut(effect, templates, share);
      WriteKdenlive(effect, share);
      WriteGnomeEffect(effect, share);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
