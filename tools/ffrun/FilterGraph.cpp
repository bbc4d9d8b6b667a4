/*
 * Builds a libavfilter graph from a filter description: it creates the named source and sink, plus
 * a buffer source when secondArguments is given, labels them [in], [out] and [second], lets the
 * parser link the description between them, then configures the graph. The first libav error at
 * any step becomes one Failure naming the filters.
 */
#include "FilterGraph.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/mem.h>
}

#include <new>

#include "Failure.h"
#include "Media.h"

namespace ffrun {

// Frees the graph with every filter context made in it, also after a Build that threw.
FilterGraph::~FilterGraph() {
  avfilter_graph_free(&graph);
}

void FilterGraph::Build(const std::string& sourceName, const std::string& sourceArguments,
                        const std::string& sinkName, const std::string& filters,
                        const std::string& secondArguments) {
  graph = avfilter_graph_alloc();
  if (graph == nullptr) throw std::bad_alloc();
  // Each later step runs only while error is still non-negative, so the first libav error is the
  // one reported.
  int error = avfilter_graph_create_filter(&source, avfilter_get_by_name(sourceName.c_str()), "in",
                                           sourceArguments.c_str(), nullptr, graph);
  if (error >= 0)
    error = avfilter_graph_create_filter(&sink, avfilter_get_by_name(sinkName.c_str()), "out",
                                         nullptr, nullptr, graph);
  if (error >= 0 && !secondArguments.empty())
    error = avfilter_graph_create_filter(&secondSource, avfilter_get_by_name("buffer"), "second",
                                         secondArguments.c_str(), nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  // The parser's outputs list holds the pads the description reads from: [in], with [second]
  // chained after it when there is a second source.
  AVFilterInOut* second = secondSource != nullptr ? avfilter_inout_alloc() : nullptr;
  if (error >= 0) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    if (second != nullptr) {
      second->name = av_strdup("second");
      second->filter_ctx = secondSource;
      outputs->next = second;
    }
    // The parser links the labels and leaves in inputs and outputs only what it did not use; both
    // lists are freed next in every case.
    error = avfilter_graph_parse_ptr(graph, filters.c_str(), &inputs, &outputs, nullptr);
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (error >= 0) error = avfilter_graph_config(graph, nullptr);
  if (error < 0)
    throw Failure("ffmpeg cannot set up the filters " + filters + ": " + LibavError(error));
}

}  // namespace ffrun
