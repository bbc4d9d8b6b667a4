/*
 * Keeps a copy of the host's geometry and answers capability queries from the flags set on the
 * instance.
 */
#include "PluginBase.h"

namespace ff {

void PluginBase::SetVideoInfo(const VideoInfoStruct* info) {
  if (info != nullptr) videoInfo_ = *info;
}

// Depth bits: bit 0 is 16-bit, bit 1 24-bit and bit 2 32-bit, so the default mask of 2 answers yes
// only to 24-bit.
uint32_t PluginBase::CapabilityAnswer(uint32_t capability) const {
  switch (capability) {
    case FF_CAP_16BITVIDEO:
      return bitDepthMask & 1u;
    case FF_CAP_24BITVIDEO:
      return (bitDepthMask >> 1) & 1u;
    case FF_CAP_32BITVIDEO:
      return (bitDepthMask >> 2) & 1u;
    case FF_CAP_PROCESSFRAMECOPY:
      return copySupported != 0 ? 1 : 0;
    case FF_CAP_MINIMUMINPUTFRAMES:
      return minimumInputs < 0 ? 0 : static_cast<uint32_t>(minimumInputs);
    case FF_CAP_MAXIMUMINPUTFRAMES:
      return maximumInputs < 0 ? 0 : static_cast<uint32_t>(maximumInputs);
    case FF_CAP_COPYORINPLACE:
      // The lowest set bit wins: a preference of 6 answers 1, and a preference with none of these
      // bits set answers 0.
      if (copyPreference & 1u) return 0;
      if (copyPreference & 2u) return 1;
      if (copyPreference & 4u) return 2;
      if (copyPreference & 8u) return 3;
      return 0;
    default:
      return 0;
  }
}

}  // namespace ff
