#pragma once
// For the engine's own tests: the media the library's engine drives.
#include "engine/AudioChannel.h"
#include "engine/MediaPorts.h"

namespace sipphone {
AudioChannel& quvphoneAudioChannel();
MediaPorts& quvphoneMediaPorts();
}  // namespace sipphone
