// A filter graph of libavfilter between buffer sources and a sink, as ffmpeg's -vf and -af build
// them: the GIF's palette passes and the resampling of converted sound.
#pragma once

#include <string>

struct AVFilterGraph;
struct AVFilterContext;

namespace ffrun {

struct FilterGraph {
  FilterGraph() = default;
  ~FilterGraph();
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;
  // Throws Failure with the filter graph's own reason. The sources are [in] and, with
  // secondArguments, a buffer [second]; the sink is [out].
  void Build(const std::string& sourceName, const std::string& sourceArguments,
             const std::string& sinkName, const std::string& filters,
             const std::string& secondArguments = "");

  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  AVFilterContext* secondSource = nullptr;  // [second], when the filters take two inputs
};

}  // namespace ffrun
