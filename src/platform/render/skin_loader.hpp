#pragma once
// Reads a skinned character (glTF 2.0 and whatever else the packaged model library reads) into a
// SkinnedModel. glTF's right-handed space is mirrored on x into the game's, so an export that
// follows glTF's conventions (y up, facing +z) stands as authored.
#include <string>

#include "platform/render/skin_model.hpp"

namespace canopy::render {

// False with `error` (naming the file and what is wrong) when the file is missing, unreadable or
// holds no usable skinned mesh; `out` is then left as it was.
bool loadSkinnedModel(const std::string& path, SkinnedModel& out, std::string& error);

}  // namespace canopy::render
