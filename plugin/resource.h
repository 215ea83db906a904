// Resource ids of TRELMO.KVX.
#pragma once

#define IDS_PLUGIN_NAME 1
