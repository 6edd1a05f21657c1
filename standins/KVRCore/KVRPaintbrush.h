// The paintbrush: the user paints a material onto a material slot of an object. The
// slot must be one the object has (its component's material slots give it their
// defaults when it is built), and the material must fit the slot's asset types
// (KVRComponentRecords.h) unless the user overrides (the Ctrl key while painting). The
// change then goes through the core's service provider manager like every service
// change, which shows the checkerboard and queues the material while its files are
// missing. A crate (its component's files still downloading) is painted as its component
// will be: the component's records, from the catalogue where the local database has none
// yet, say which slots it has and what they take, and the crate hands what it was given
// to the component. Main thread only.
#pragma once

#include <cstdint>

#include "Pyx/PyxBasis/PyxPString.h"

class KVRObject;

enum class KVRPaintResult {
    Painted,       // the slot holds the material, or the checkerboard while it downloads
    NoSuchSlot,    // the object has no material slot of that name
    NotSupported,  // the material does not fit the slot
    Unknown,       // the records that say what the slot takes cannot be had
    Checking,      // those records are being asked for: paint again on a later frame
    Refused,       // no service provider manager, or it refused the value
};

KVRPaintResult PaintMaterial(KVRObject* object, const Pyx::PString& slot, int32_t materialId, bool override);
