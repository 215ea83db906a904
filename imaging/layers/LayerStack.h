// The layer stack, its compositor and the Lumo page model as the still-image export reaches them:
// the manager and the compositor (imaging/layers/stack/) and the page factory
// (imaging/layers/lumo/).
#pragma once

#include "imaging/layers/lumo/LumoFileFactory.h"
#include "imaging/layers/stack/EMLayerCompositor.h"
#include "imaging/layers/stack/EMLayerManager.h"
