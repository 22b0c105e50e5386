#pragma once
// For the engine's own tests: the media stand-in the library's engine drives.
#include "engine/MediaControl.h"

namespace sipphone {
RecordingMedia& quvphoneMediaStandIn();
}
