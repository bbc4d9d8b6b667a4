// The process-wide state of a plug-in library, shared by its entry points: the descriptor, the
// template instance that answers the queries about parameters and capabilities, and the lock
// that lets one call into the library run at a time.
#pragma once

#include <mutex>

#include "FreeFrame.h"

namespace ff {

class EffectBase;
class PluginDescriptor;

void RegisterDescriptor(PluginDescriptor* descriptor);
// At unload: forgets the descriptor and releases the template instance if the host left it.
void UnregisterDescriptor(PluginDescriptor* descriptor);

// Effects keep animation state shared by all instances of a library, and hosts do not always
// serialise their calls, so every entry point holds this lock for the whole of a call.
std::mutex& CallLock();

const PluginDescriptor* RegisteredDescriptor();

// Makes the template instance through the factory when there is none yet.
FFResult Initialise();
FFResult DeInitialise();
// The template instance, made by Initialise when there is none yet; null when that fails.
const EffectBase* Template();

// A working instance: made by the factory, the defaults pushed through SetParameter in index
// order while the geometry is still 0 x 0, then the host's geometry copied in (a null geometry
// leaves 0 x 0). Null when the instance cannot be made or refuses a default.
EffectBase* Instantiate(const VideoInfoStruct* videoInfo);

}  // namespace ff
