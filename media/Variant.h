#pragma once
// The audio media library is linked into three programs; Roomlink and Voicelink build some of its
// classes with small differences. Each class takes the variant it plays at construction.

namespace media {

enum class Variant {
    MediaLibrary,  // the phone engine's copy
    Roomlink,      // the classroom control library's copy
    Voicelink,     // the voice program's copy
};

}  // namespace media
