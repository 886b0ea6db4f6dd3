#pragma once
// Everything a component file needs: objects, components, the registry with its conversions, time,
// sequences, scenes, UI and media models, animation.
#include "platform/anim/animator.hpp"
#include "platform/core/codecs.hpp"
#include "platform/core/engine.hpp"
#include "platform/core/object.hpp"
#include "platform/core/registry.hpp"
#include "platform/core/sequence.hpp"
#include "platform/ui/ui.hpp"
