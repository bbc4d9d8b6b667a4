// The kinds of error ffrun reports to its user, each a complete, one-line message.
#pragma once

#include <stdexcept>
#include <string>

namespace ffrun {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A command line that does not parse: ffrun exits with 2 instead of 1.
class UsageError : public Failure {
 public:
  using Failure::Failure;
};

// The output cannot be written: no use trying other plug-ins into the same place.
class OutputFailure : public Failure {
 public:
  using Failure::Failure;
};

// SIGINT or SIGTERM stopped the work: ffrun exits with 130, as a shell reports an interrupt.
class Interruption : public Failure {
 public:
  Interruption() : Failure("interrupted; the output was not written") {}
};

}  // namespace ffrun
